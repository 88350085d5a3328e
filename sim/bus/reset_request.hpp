// The chip's system reset as a service to the devices: a watchdog that expires, SCB's
// SYSRESETREQ or an option-byte reload asks for it here with its cause, and the system performs it
// after the current instruction as the chip does: every register back to its reset value, SRAM
// kept, the core restarted from the vector table, and the cause latched in RCC_CSR. The board
// around the chip goes on, and so does the run, which reports the reset.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace sim {

// The reset sources RCC_CSR tells apart (RM0454 §5.1.2, §5.4.24).
enum class ResetCause : std::uint8_t {
  kPowerOn,              // PWRRSTF: power-on, and every reset from outside the chip's firmware
  kPin,                  // PINRSTF: NRST pulled low from outside
  kSoftware,             // SFTRSTF: SCB AIRCR.SYSRESETREQ
  kIndependentWatchdog,  // IWDGRSTF
  kWindowWatchdog,       // WWDGRSTF
  kLowPower,             // LPWRRSTF: entering Stop or Standby with the option bytes forbidding it
  kOptionByteLoad,       // OBLRSTF: FLASH_CR.OBL_LAUNCH
};

// "SYSRESETREQ", "IWDG", ...: the cause as a report names it.
constexpr const char* reset_cause_name(ResetCause cause) {
  switch (cause) {
    case ResetCause::kPowerOn:
      return "power-on";
    case ResetCause::kPin:
      return "NRST pin";
    case ResetCause::kSoftware:
      return "software (SYSRESETREQ)";
    case ResetCause::kIndependentWatchdog:
      return "independent watchdog (IWDG)";
    case ResetCause::kWindowWatchdog:
      return "window watchdog (WWDG)";
    case ResetCause::kLowPower:
      return "low-power entry (LPWRRST)";
    case ResetCause::kOptionByteLoad:
      return "option byte load (OBL_LAUNCH)";
  }
  return "?";
}

class ResetRequest {
 public:
  // A device asks for a system reset; the system performs it once the current instruction (or
  // event) is done. Requests before it is performed merge into one, the first cause kept.
  void request(ResetCause cause) {
    if (handler_) handler_(cause);
  }
  // The cause of the reset now being performed (or the last one), for the models that latch it:
  // RCC_CSR's flags.
  ResetCause cause() const { return cause_; }

  // For the system: who performs the reset, and the cause before the devices reset.
  void on_request(std::function<void(ResetCause)> handler) { handler_ = std::move(handler); }
  void set_cause(ResetCause cause) { cause_ = cause; }

 private:
  std::function<void(ResetCause)> handler_;
  ResetCause cause_ = ResetCause::kPowerOn;
};

}  // namespace sim
