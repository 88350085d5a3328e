// FLASH interface registers of the STM32G070: ACR (wait states, prefetch, instruction cache), the
// unlock key sequences and the status and control registers. LATENCY is published through Clocks
// for the core's fetch timing; an HCLK faster than the programmed wait states allow is reported
// (on the chip flash reads would return wrong data).
//
// Model choices: LATENCY reads back at once. PRFTEN and ICEN are stored; their effect on fetch
// timing belongs to the core's wait-state model, which follows LATENCY. Flash programming and
// erase are not modelled (the control bits are tagged). A wrong key locks FLASH_CR until reset
// and the write faults, as on the chip. OPTR reads 0xFFFFFEAA (RDP level 0, boot from main flash;
// the factory value is unconfirmed).
#pragma once

#include "sim/periph/register_device.hpp"

namespace sim {

class FlashInterface : public RegisterDevice {
 public:
  enum : std::uint32_t {
    ACR = 0x00,
    KEYR = 0x08,
    OPTKEYR = 0x0C,
    SR = 0x10,
    CR = 0x14,
    ECCR = 0x18,
    OPTR = 0x20
  };
  static constexpr std::uint32_t kBase = 0x4002'2000;

  explicit FlashInterface(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(key_step_, opt_key_step_, key_error_);
  }

 protected:
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  void publish_latency();
  void check_latency(const ClockState& clocks);

  unsigned key_step_ = 0;
  unsigned opt_key_step_ = 0;
  bool key_error_ = false;
};

}  // namespace sim
