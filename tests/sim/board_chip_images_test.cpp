// The register-level images of tests/images/chip on the board: each drives one block as a driver
// does and ends in BKPT #1 when the block behaved as the facts say (BKPT #2 where it did not).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/board/board.hpp"
#include "support/command.hpp"

namespace {

using sim::Picos;

std::string chip_image(const std::string& name) {
  return NIVARA_FIRMWARE_DIR "/tests/chip/" + name + ".elf";
}

class ChipImage : public ::testing::Test {
 protected:
  sim::Board board_;
  bool load(const std::string& name) {
    const std::string path = chip_image(name);
    if (!std::filesystem::exists(path)) return false;
    board_.load_elf(path);
    board_.reset();
    return true;
  }
};

TEST_F(ChipImage, WatchdogsResetTheChipAndRccCsrTellsWhich) {
  if (!load("watchdogs")) GTEST_SKIP() << "watchdogs.elf not built";
  const sim::StopReason stop = board_.run_for(sim::picos_from_ms(100));
  ASSERT_EQ(stop.kind, sim::StopKind::kBreakpoint) << stop.describe();
  EXPECT_EQ(stop.detail, "bkpt #1");
  const sim::ChipResets& resets = board_.chip_resets();
  EXPECT_EQ(resets.count, 2u);
  EXPECT_EQ(resets.last_cause, sim::ResetCause::kWindowWatchdog);
  // 1 ms of IWDG after its refresh, then 64 WWDG counts of 256 us after its activation: the whole
  // run from power-on is those plus the few instructions before each.
  EXPECT_GT(resets.last_time, sim::picos_from_us(1000 + 64 * 256));
  EXPECT_LT(resets.last_time, sim::picos_from_us(1000 + 64 * 256 + 400));
  EXPECT_EQ(board_.read32(0x2000'0004), 3u);  // boots, counted in SRAM across both resets
}

TEST_F(ChipImage, CrcGivesTheCatalogueCheckValues) {
  if (!load("crc")) GTEST_SKIP() << "crc.elf not built";
  const sim::StopReason stop = board_.run_for(sim::picos_from_ms(1));
  ASSERT_EQ(stop.kind, sim::StopKind::kBreakpoint) << stop.describe();
  EXPECT_EQ(stop.detail, "bkpt #1");
}

TEST(ChipImageRun, TheRunReportsEachResetAndGoesOn) {
  const std::string image = chip_image("watchdogs");
  if (!std::filesystem::exists(image)) GTEST_SKIP() << image << " not built";
  const auto result =
      nivara_test::run_command(nivara_test::sim_command(image + " --fast --seconds 1"));
  const std::string all = result.out + result.err;
  EXPECT_NE(all.find("system reset by independent watchdog (IWDG) at 0.00"), std::string::npos)
      << all;
  EXPECT_NE(all.find("system reset: 2 times, last at 0.01"), std::string::npos) << all;
  EXPECT_NE(all.find("by window watchdog (WWDG)"), std::string::npos);
}

}  // namespace
