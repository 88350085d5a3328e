// Guards the reset sequence in the simulator: the core enters Reset_Handler on _estack, and main
// starts with .data holding its initial values and .bss zero, whatever RAM held before the reset.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "boot_support.hpp"
#include "boot_system.hpp"
#include "sim/sys/system.hpp"

namespace {

TEST(BootReset, EntersResetHandlerWithStackAtEstack) {
  sim::System system;
  system.load_elf(boot::firmware_file("nivara.elf"));
  system.reset();
  EXPECT_EQ(system.reg(sim::kPC), system.address_of("Reset_Handler") & ~1u);
  EXPECT_EQ(system.reg(sim::kSP), boot::kEstack);
  EXPECT_EQ(system.msp(), boot::kEstack);
  EXPECT_EQ(system.primask(), 0u);
}

struct RamFill {
  const char* image;
  std::uint8_t pattern;
};

void PrintTo(const RamFill& f, std::ostream* os) {
  *os << f.image << " filled with " << unsigned(f.pattern);
}

class BootStartup : public ::testing::TestWithParam<RamFill> {};

TEST_P(BootStartup, MainSeesInitialisedDataAndZeroBss) {
  sim::System system;
  const std::string path = boot::firmware_file(GetParam().image);
  system.load_elf(path);
  const sim::ElfImage& image = system.image();
  const std::uint32_t sdata = boot::symbol_value(image, "_sdata");
  const std::uint32_t edata = boot::symbol_value(image, "_edata");
  const std::uint32_t sbss = boot::symbol_value(image, "_sbss");
  const std::uint32_t ebss = boot::symbol_value(image, "_ebss");
  const std::uint32_t sidata = boot::symbol_value(image, "_sidata");

  // Whatever the previous run left: every RAM byte holds the pattern when reset is released.
  const std::vector<std::uint8_t> fill(boot::kSramSize, GetParam().pattern);
  system.write_bytes(boot::kSramBase, fill);
  ASSERT_NO_FATAL_FAILURE(boot::run_to_main(system));

  // .data equals its load image as the ELF file gives it (not merely what flash holds).
  const std::vector<std::uint8_t> expected = boot::flash_bytes(image, sidata, edata - sdata);
  std::vector<std::uint8_t> data(edata - sdata);
  system.read_bytes(sdata, data);
  EXPECT_EQ(data, expected);

  std::vector<std::uint8_t> bss(ebss - sbss);
  system.read_bytes(sbss, bss);
  EXPECT_EQ(bss, std::vector<std::uint8_t>(bss.size(), 0));

  // The clear stops at _ebss: the first word past it still holds the fill.
  const std::uint32_t filled = 0x01010101u * GetParam().pattern;
  EXPECT_EQ(system.read32(ebss), filled);

  // Named values the rest of the system depends on.
  if (image.find("SystemCoreClock")) {
    EXPECT_EQ(system.read32(system.address_of("SystemCoreClock")), 16'000'000u);
  }
  if (image.find("led_period")) {
    EXPECT_EQ(system.read16(system.address_of("led_period")), 200u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fills, BootStartup,
    ::testing::Values(RamFill{"nivara.elf", 0xA5}, RamFill{"tests/boot_probe.elf", 0xA5},
                      RamFill{"tests/boot_probe.elf", 0xFF}, RamFill{"tests/boot_probe.elf", 0x00}),
    [](const auto& info) {
      const std::string name =
          std::string(info.param.image).find("probe") != std::string::npos ? "probe" : "nivara";
      return name + "_fill_" + std::to_string(info.param.pattern);
    });

// The probe's own variables: distinct values in words, a half-word and a byte; main ran once and
// read the core clock after .data was in place.
TEST(BootStartupProbe, VariablesOfEverySizeStartRight) {
  sim::System system;
  system.load_elf(boot::firmware_file("tests/boot_probe.elf"));
  const std::vector<std::uint8_t> fill(boot::kSramSize, 0x5C);
  system.write_bytes(boot::kSramBase, fill);
  system.reset();
  ASSERT_EQ(system.run_for(sim::picos_from_ms(1)).kind, sim::StopKind::kTimeLimit);

  const std::uint32_t words[8] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210,
                                  0xA5A5A5A5, 0x5A5A5A5A, 0x00C0FFEE, 0xFFFFFFFF};
  const std::uint32_t base = system.address_of("probe_data_words");
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(system.read32(base + 4 * i), words[i]) << i;
  EXPECT_EQ(system.read16(system.address_of("probe_data_half")), 200u);
  EXPECT_EQ(system.read8(system.address_of("probe_data_byte")), 0x7Eu);
  EXPECT_EQ(system.read8(system.address_of("probe_bss_byte")), 0u);
  EXPECT_EQ(system.read32(system.address_of("probe_main_entries")), 1u);
  EXPECT_EQ(system.read32(system.address_of("probe_core_clock_at_main")), 16'000'000u);
}

}  // namespace

namespace {

// The C library's initialisation walk runs after .data and .bss are set and before main; a main
// that returns leaves the core in the start-up code's final loop.
TEST(BootStartupReturn, ConstructorsSeeInitialisedMemoryAndReturningMainParks) {
  sim::System system;
  system.load_elf(boot::firmware_file("tests/boot_main_returns.elf"));
  const std::vector<std::uint8_t> fill(boot::kSramSize, 0xC3);
  system.write_bytes(boot::kSramBase, fill);
  system.reset();
  const sim::StopReason stop = system.run_for(sim::picos_from_ms(1));
  ASSERT_EQ(stop.kind, sim::StopKind::kTimeLimit) << stop.describe();

  EXPECT_EQ(system.read32(system.address_of("ctor_runs")), 1u);
  EXPECT_EQ(system.read32(system.address_of("ctor_saw_data")), 0x600DF00Du);
  EXPECT_EQ(system.read32(system.address_of("ctor_saw_bss")), 0u);
  EXPECT_EQ(system.read32(system.address_of("main_saw_ctor_runs")), 1u);
  EXPECT_EQ(system.reg(sim::kPC), system.address_of("LoopForever") & ~1u);
  EXPECT_EQ(system.xpsr() & 0x3F, 0u);  // thread mode: no fault was taken on the way
}

}  // namespace
