// DBG (DBGMCU) of the STM32G070: IDCODE and the freeze registers, stored. Model choice: REV_ID
// reads 0x2000 (the silicon revision is unconfirmed); DEV_ID is 0x460.
#pragma once

#include "sim/periph/register_device.hpp"

namespace sim {

class Dbg : public RegisterDevice {
 public:
  enum : std::uint32_t { IDCODE = 0x00, CR = 0x04, APB_FZ1 = 0x08, APB_FZ2 = 0x0C };
  static constexpr std::uint32_t kBase = 0x4001'5800;
  static constexpr std::uint32_t kIdcode = 0x2000'0460;

  explicit Dbg(PeriphContext context);
};

}  // namespace sim
