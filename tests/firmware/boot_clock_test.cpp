// Guards SystemCoreClockUpdate of the delivered hertzbook.o (linked into the boot probe): RCC
// register values in, core-clock frequency out, read from a stand-in RCC on the simulator's bus;
// and the prescaler shift tables the HAL indexes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "boot_support.hpp"
#include "boot_system.hpp"
#include "sim/bus/device.hpp"
#include "sim/sys/system.hpp"

namespace {

constexpr std::uint32_t kRccBase = 0x40021000;
constexpr std::uint32_t kCr = 0x00, kCfgr = 0x08, kPllcfgr = 0x0C;

// RCC registers as fixed values: the function under test only reads them.
class FixedRcc : public sim::Device {
 public:
  const char* name() const override { return "fixed-rcc"; }
  void state(sim::StateArchive&) override {}
  bool read(std::uint32_t offset, unsigned, std::uint32_t& value) override {
    const auto it = regs.find(offset);
    value = it == regs.end() ? 0 : it->second;
    return true;
  }
  bool write(std::uint32_t offset, unsigned, std::uint32_t value) override {
    writes[offset] = value;
    return true;
  }
  std::map<std::uint32_t, std::uint32_t> regs;
  std::map<std::uint32_t, std::uint32_t> writes;
};

// PLLCFGR from its fields: source code, M field (M - 1), N, R field (R - 1), plus PLLREN.
constexpr std::uint32_t pll(std::uint32_t src, std::uint32_t m_field, std::uint32_t n,
                            std::uint32_t r_field) {
  return src | m_field << 4 | n << 8 | 1u << 28 | r_field << 29;
}
// CFGR from SWS (as the 0x00…0x38 code), HPRE and PPRE.
constexpr std::uint32_t cfgr(std::uint32_t sws_code, std::uint32_t hpre, std::uint32_t ppre = 0) {
  return sws_code | hpre << 8 | ppre << 12;
}

struct ClockCase {
  const char* name;
  std::uint32_t cr, cfgr, pllcfgr;
  std::uint32_t hz;
};

const ClockCase kCases[] = {
    {"reset_values", 0x00000500, cfgr(0x00, 0), 0x00001000, 16'000'000},
    {"pll_64mhz_from_hsi", 0x03000500, cfgr(0x10, 0) | 2, pll(2, 0, 8, 1), 64'000'000},
    {"hsisys_hsidiv_7", 0x00000500 | 7u << 11, cfgr(0x00, 0), 0x00001000, 125'000},
    {"hsisys_hsidiv_1", 0x00000500 | 1u << 11, cfgr(0x00, 0), 0x00001000, 8'000'000},
    {"hpre_7_undivided", 0x00000500, cfgr(0x00, 7), 0, 16'000'000},
    {"hpre_8_halves", 0x00000500, cfgr(0x00, 8), 0, 8'000'000},
    {"hpre_11_by_16", 0x00000500, cfgr(0x00, 11), 0, 1'000'000},
    {"hpre_12_by_64", 0x00000500, cfgr(0x00, 12), 0, 250'000},
    {"hpre_15_by_512", 0x00000500, cfgr(0x00, 15), 0, 31'250},
    {"ppre_does_not_touch_core", 0x00000500, cfgr(0x00, 0, 4), 0, 16'000'000},
    {"hse", 0x00030500, cfgr(0x08, 0), 0, 8'000'000},
    {"lsi", 0x00000500, cfgr(0x18, 0), 0, 32'000},
    {"lse", 0x00000500, cfgr(0x20, 0), 0, 32'768},
    {"lse_by_512", 0x00000500, cfgr(0x20, 15), 0, 64},
    {"sws_0x28_as_hsisys", 0x00000500 | 1u << 11, cfgr(0x28, 0), pll(2, 0, 8, 1), 8'000'000},
    {"sws_0x30_as_hsisys", 0x00000500 | 2u << 11, cfgr(0x30, 0), pll(2, 0, 8, 1), 4'000'000},
    {"sws_0x38_as_hsisys", 0x00000500, cfgr(0x38, 0), pll(2, 0, 8, 1), 16'000'000},
    {"pll_source_none_as_hsi", 0x03000500, cfgr(0x10, 0), pll(0, 0, 8, 1), 64'000'000},
    {"pll_source_code_1_as_hsi", 0x03000500, cfgr(0x10, 0), pll(1, 0, 8, 1), 64'000'000},
    {"pll_from_hse", 0x03030500, cfgr(0x10, 0), pll(3, 1, 16, 1), 32'000'000},
    {"pll_divides_before_multiplying", 0x03000500, cfgr(0x10, 0), pll(2, 6, 20, 1), 22'857'140},
    // N is 7 bits wide (14:8): bit 15 set beside N = 127 must not count.
    {"pll_n_is_seven_bits", 0x03000500, cfgr(0x10, 0), pll(2, 7, 127, 7) | 1u << 15, 31'750'000},
    {"pll_then_hpre_8", 0x03000500, cfgr(0x10, 8), pll(2, 0, 8, 1), 32'000'000},
    // HSIDIV only matters for HSISYS, not for the PLL input.
    {"pll_ignores_hsidiv", 0x03000500 | 7u << 11, cfgr(0x10, 0), pll(2, 0, 8, 1), 64'000'000},
};

void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.name;
}

class BootClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(BootClock, CoreClockFollowsTheRegisters) {
  const ClockCase& c = GetParam();
  sim::System system;
  FixedRcc rcc;
  system.bus().map(kRccBase, 0x400, rcc);
  system.load_elf(boot::firmware_file("tests/boot_probe.elf"));
  ASSERT_NO_FATAL_FAILURE(boot::run_to_main(system));

  rcc.regs = {{kCr, c.cr}, {kCfgr, c.cfgr}, {kPllcfgr, c.pllcfgr}};
  const std::uint32_t core_clock = system.address_of("SystemCoreClock");
  system.write32(core_clock, 0xDEADBEEF);  // so a missing store shows
  system.call("SystemCoreClockUpdate");
  EXPECT_EQ(system.read32(core_clock), c.hz);
  EXPECT_TRUE(rcc.writes.empty()) << "SystemCoreClockUpdate wrote an RCC register";
}

INSTANTIATE_TEST_SUITE_P(Registers, BootClock, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootClockTables, ShiftsMatchTheBusPrescalers) {
  const sim::ElfImage image = sim::load_elf_file(boot::firmware_file("tests/boot_probe.elf"));
  const std::uint32_t ahb[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
  const std::uint32_t apb[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  auto word = [&](std::string_view table, unsigned i) {
    const auto b = boot::flash_bytes(image, boot::symbol_value(image, table) + 4 * i, 4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  };
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(word("AHBPrescTable", i), ahb[i]) << "HPRE " << i;
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(word("APBPrescTable", i), apb[i]) << "PPRE " << i;
  EXPECT_EQ(image.find("AHBPrescTable")->size, 64u);
  EXPECT_EQ(image.find("APBPrescTable")->size, 32u);
}

}  // namespace
