// SYSCFG of the STM32G070: CFGR1 (boot memory mode, remaps, fast-mode-plus drive, and the UCPD1/2
// dead-battery strobe bits, which have no effect on this part) and CFGR2. Boot-memory remap and
// pin remaps are tagged: the model keeps flash aliased at 0. The ITLINE registers are not modelled.
#pragma once

#include "sim/periph/register_device.hpp"

namespace sim {

class Syscfg : public RegisterDevice {
 public:
  enum : std::uint32_t { CFGR1 = 0x00, CFGR2 = 0x18 };
  static constexpr std::uint32_t kBase = 0x4001'0000;
  static constexpr std::uint32_t kUcpd1Strobe = bit(9), kUcpd2Strobe = bit(10);

  explicit Syscfg(PeriphContext context);
};

}  // namespace sim
