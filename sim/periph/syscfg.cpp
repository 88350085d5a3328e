#include "sim/periph/syscfg.hpp"

namespace sim {

namespace {

constexpr RegisterLayout kRegisters[] = {
    {.offset = Syscfg::CFGR1,
     .name = "CFGR1",
     .reset = 0,
     .rw = bit(5) | bit(8) | Syscfg::kUcpd1Strobe | Syscfg::kUcpd2Strobe | bits(23, 16),
     .tagged = bits(1, 0) | bit(3) | bit(4) | bits(7, 6)},
    {.offset = Syscfg::CFGR2,
     .name = "CFGR2",
     .reset = 0,
     .rw = bit(0) | bit(1) | bit(3),
     .w1c = bit(8)},
};

}  // namespace

Syscfg::Syscfg(PeriphContext context) : RegisterDevice("SYSCFG", kRegisters, 0x400, context) {}

}  // namespace sim
