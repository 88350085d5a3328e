// Guards the faults of the firmware that the chip would not announce: a clock setting that
// gives a 0 Hz system clock ends the run like a lockup, and a HardFault caught by a spinning
// handler is reported once on stderr and in the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
