// Guards the faults of the firmware that the chip would not announce: a clock setting that
// gives a 0 Hz system clock ends the run like a lockup, and a HardFault caught by a spinning
// handler is reported once on stderr and in the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/elf/elf.hpp"
#include "support/command.hpp"

namespace {

using nivara_test::run_command;
using nivara_test::sim_command;

std::string fault_image(const std::string& name) {
  return NIVARA_FIRMWARE_DIR "/tests/faults/" + name + ".elf";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliFaults, ZeroHertzClockStopsTheRunLikeALockup) {
  const std::string image = fault_image("clock_zero");
  if (!std::filesystem::exists(image)) GTEST_SKIP() << image << " not built";
  const std::string vcd = nivara_test::temp_path("trace.vcd");
  const auto result = run_command(sim_command(image + " --fast --seconds 1 --vcd " + vcd));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.out, ": clock stopped at 0x0800002") &&
              contains(result.out,
                       ": RCC: SYSCLK switched to the PLL with PLLCFGR = 0x30000002 (PLLN = 0, "
                       "PLLM = 1, PLLR = 2): a 0 Hz system clock, where the chip's behaviour is "
                       "undefined\n"))
      << result.out;
  EXPECT_TRUE(contains(result.out, "\nserial (PA2): 0 bytes\n")) << result.out;
  EXPECT_EQ(result.err, "nivara-sim: RCC+0x00c: PLLCFGR: PLLN outside 8..86\n");
  EXPECT_TRUE(nivara_test::complete_vcd(nivara_test::read_file(vcd)));
}

TEST(CliFaults, CaughtHardFaultIsReportedOnceAndSummarised) {
  const std::string image = fault_image("hardfault_spin");
  if (!std::filesystem::exists(image)) GTEST_SKIP() << image << " not built";
  char load[16];
  std::snprintf(load, sizeof load, "0x%08x",
                sim::load_elf_file(image).find("faulting_load")->address);
  const std::string cause = std::string("bus error on 4-byte read of 0x60000000 (unmapped) at ") +
                            load + " (ldr r0, [r1, #0])";
  const auto result = run_command(sim_command(image + " --fast --seconds 0.5"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "): time limit reached\n")) << result.out;
  EXPECT_TRUE(
      contains(result.out, "\nHardFault: taken 1 time, first at 0.000001 s: " + cause + "\n"))
      << result.out;
  EXPECT_EQ(result.err, "nivara-sim: HardFault taken at 0.000001 s: " + cause +
                            " (the first; later ones are counted in the summary)\n");
}

}  // namespace

// The stop line of a lockup names each cause once, with the instruction where there is one to
// read: a fetch from nowhere, or a stack that cannot take the HardFault frame.
TEST(CliFaults, LockupLineGivesEachCauseOnce) {
  using nivara_test::kCodeAddress;
  const struct {
    const char* what;
    std::vector<std::uint32_t> vectors;
    std::vector<std::uint16_t> code;
    std::string line;
  } table[] = {
      // ldr r0,=0x10000001 (pc-relative, two halfwords on); bx r0; then the literal. SP unusable.
      {"fetch from nowhere, stack unusable",
       {0x3000'0000, kCodeAddress | 1},
       {0x4800, 0x4700, 0x0001, 0x1000},
       "lockup at 0x10000000: stacking fault at 0x2fffffe0 entering exception 3; after "
       "instruction fetch from unmapped address 0x10000000\n"},
      // udf #0 with no HardFault vector: the entry goes to 0 in ARM state.
      {"no HardFault vector",
       {0x2000'9000, kCodeAddress | 1},
       {0xDE00},
       "lockup at 0x00000000: execution with EPSR.T = 0 at 0x00000000 (INVSTATE) at HardFault or "
       "NMI priority (str r0, [sp, #0]); after undefined instruction 0xde00 at 0x08000040 (udf "
       "#0)\n"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const std::string image =
        nivara_test::write_thumb_image(nivara_test::temp_path("image.elf"), row.vectors, row.code);
    const auto result = run_command(sim_command(image + " --fast --seconds 0.01"));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.out, row.line)) << result.out;
    EXPECT_FALSE(contains(result.out + result.err, "((")) << result.out << result.err;
  }
}
