// PWR of the STM32G070: CR1 with the voltage range, SR2 with VOSF, the wake-up and pull
// registers stored. Low-power modes are not modelled (their fields are tagged).
//
// Model choice: every write to CR1 that includes the VOS field starts a range transition, also
// when it writes the range already in force; VOSF reads 1 for 20 us after it. Range 2 with SYSCLK
// above 16 MHz is reported as a misuse. SR2.FLASH_RDY reads 1.
#pragma once

#include "sim/periph/register_device.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Pwr : public RegisterDevice {
 public:
  enum : std::uint32_t {
    CR1 = 0x00,
    CR3 = 0x08,
    CR4 = 0x0C,
    SR1 = 0x10,
    SR2 = 0x14,
    SCR = 0x18,
    PUCRA = 0x20,
    PDCRA = 0x24,
    PUCRB = 0x28,
    PDCRB = 0x2C,
    PUCRC = 0x30,
    PDCRC = 0x34,
    PUCRD = 0x38,
    PDCRD = 0x3C,
    PUCRF = 0x48,
    PDCRF = 0x4C
  };
  static constexpr std::uint32_t kBase = 0x4000'7000;
  static constexpr Picos kVosSettleTime = picos_from_us(20);

  explicit Pwr(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(vos_event_);
  }

 protected:
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  void vos_settled();
  void check_range(const ClockState& clocks);

  EventSlot vos_event_;
};

}  // namespace sim
