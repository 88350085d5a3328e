#include "sim/periph/dbg.hpp"

namespace sim {

namespace {

constexpr RegisterLayout kRegisters[] = {
    {.offset = Dbg::IDCODE, .name = "IDCODE", .reset = Dbg::kIdcode, .r = 0xFFFF'FFFF},
    {.offset = Dbg::CR, .name = "CR", .reset = 0, .rw = bit(1) | bit(2)},
    {.offset = Dbg::APB_FZ1,
     .name = "APB_FZ1",
     .reset = 0,
     .rw = bit(1) | bit(4) | bit(5) | bit(10) | bit(11) | bit(12) | bit(21)},
    {.offset = Dbg::APB_FZ2,
     .name = "APB_FZ2",
     .reset = 0,
     .rw = bit(11) | bit(15) | bit(16) | bit(17) | bit(18)},
};

}  // namespace

Dbg::Dbg(PeriphContext context) : RegisterDevice("DBG", kRegisters, 0x400, context) {}

}  // namespace sim
