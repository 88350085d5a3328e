#include "sim/periph/syscfg.hpp"

namespace sim {

namespace {

// CFGR1
constexpr std::uint32_t kMemMode = bits(1, 0), kPa11Rmp = bit(3), kPa12Rmp = bit(4);
constexpr std::uint32_t kIrPol = bit(5), kIrMod = bits(7, 6), kBoosten = bit(8);
constexpr std::uint32_t kI2cFmp = bits(23, 16);
constexpr BitField kCfgr1Fields[] = {
    {"MEM_MODE", kMemMode}, {"PA11_RMP", kPa11Rmp}, {"PA12_RMP", kPa12Rmp}, {"IR_MOD", kIrMod}};
// CFGR2
constexpr std::uint32_t kLockupLock = bit(0), kSramParityLock = bit(1), kEccLock = bit(3);
constexpr std::uint32_t kSramPef = bit(8);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Syscfg::CFGR1,
     .name = "CFGR1",
     .reset = 0,
     .rw = kIrPol | kBoosten | Syscfg::kUcpd1Strobe | Syscfg::kUcpd2Strobe | kI2cFmp,
     .tagged = kMemMode | kPa11Rmp | kPa12Rmp | kIrMod,
     .fields = kCfgr1Fields},
    {.offset = Syscfg::CFGR2,
     .name = "CFGR2",
     .reset = 0,
     .rw = kLockupLock | kSramParityLock | kEccLock,
     .w1c = kSramPef},
};

}  // namespace

Syscfg::Syscfg(PeriphContext context) : RegisterDevice("SYSCFG", kRegisters, 0x400, context) {}

}  // namespace sim
