// IWDG of the STM32G070: the independent watchdog, a 12-bit down-counter on the LSI oscillator
// behind a prescaler (÷4 … ÷256). KR takes the keys: 0xCCCC starts it (nothing stops it but a
// reset), 0xAAAA reloads the counter from RLR, 0x5555 unlocks PR, RLR and WINR until any other
// key. It resets the chip (IWDGRSTF) when the counter reaches 0, and when a reload comes while the
// counter is above the window WINR. Nothing ticks: the counter is derived from the time of the
// last reload, and one event is scheduled for its expiry.
//
// Model choices (the sources leave these open; docs/hardware/iwdg.md):
// - The counter's tick phase starts at the reload (the chip has up to one LSI period of
//   uncertainty between the APB write and the LSI domain).
// - A PR, RLR or WINR write reaches the LSI domain 5 LSI periods later: PVU, RVU or WVU is set
//   meanwhile and a second write to the same register is ignored and reported. A new PR counts
//   from the next reload; WINR's arrival reloads the counter, as the manual says a window write
//   does.
// - LSI runs at 32 kHz exactly while the watchdog runs (the IWDG switches it on itself).
// - While a debugger halts the core no simulated time passes, so the counter stands still
//   whatever DBG_APB_FZ1.DBG_IWDG_STOP says.
#pragma once

#include "sim/periph/register_device.hpp"
#include "sim/time/clock_input.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Iwdg : public RegisterDevice {
 public:
  enum : std::uint32_t { KR = 0x00, PR = 0x04, RLR = 0x08, SR = 0x0C, WINR = 0x10 };
  static constexpr std::uint32_t kStartKey = 0xCCCC, kReloadKey = 0xAAAA, kUnlockKey = 0x5555;
  static constexpr unsigned kUpdateLsiPeriods = 5;

  explicit Iwdg(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(expiry_, pr_update_, rlr_update_, winr_update_, running_, unlocked_, reload_time_,
            reload_value_, divider_);
  }

  // The LSI oscillator the counter runs on.
  ClockInput& lsi() { return lsi_; }
  bool running() const { return running_; }
  // The counter now (0xFFF … 0), as the chip holds it in the LSI domain.
  std::uint32_t counter() const;

 protected:
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  void write_key(std::uint32_t key);
  void write_protected(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes);
  void reload(std::uint32_t value);
  Picos tick() const;  // one count of the prescaled counter
  void expired();

  ClockInput lsi_{"LSI"};
  EventSlot expiry_;
  EventSlot pr_update_, rlr_update_, winr_update_;
  bool running_ = false;
  bool unlocked_ = false;
  Picos reload_time_ = 0;
  std::uint32_t reload_value_ = 0xFFF;
  unsigned divider_ = 4;  // the prescaler counting now
};

}  // namespace sim
