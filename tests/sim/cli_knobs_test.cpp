// The seed and the fault knobs on the command line: each refused outside its range in one line,
// each changing what the firmware's board does the way the real error would, the summary naming
// them, and a seed giving the same run every time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command.hpp"

namespace {

using nivara_test::run_command;
using nivara_test::sim_command;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string firmware_image() {
  const std::string path = NIVARA_FIRMWARE_DIR "/nivara.elf";
  return std::filesystem::exists(path) ? path : "";
}

TEST(CliKnobs, OutOfRangeValuesAreRefusedInOneLine) {
  const struct {
    const char* args;
    const char* line;
  } cases[] = {
      {"--seed -1", "--seed needs a whole number from 0 to 2^64-1, not '-1'"},
      {"--seed 1 --seed 2", "--seed given twice"},
      {"--hsi-error-ppm 60000",
       "--hsi-error-ppm needs a number from -50000 to 50000 (HSI16 off its 16 MHz, in ppm), not "
       "'60000'"},
      {"--adc-noise-lsb -1",
       "--adc-noise-lsb needs a number from 0 to 256 (the standard deviation of the ADC noise, in "
       "LSB), not '-1'"},
      {"--adc-offset-lsb x",
       "--adc-offset-lsb needs a number from -256 to 256 (added to every ADC conversion, in LSB), "
       "not 'x'"},
      {"--uart-baud-error-pct 11",
       "--uart-baud-error-pct needs a number from -10 to 10 (the terminal's baud rate off 115200, "
       "in percent), not '11'"},
      {"--bounce-count 2.5",
       "--bounce-count needs a whole number from 0 to 1000 (extra edges of every B1 press and "
       "release), not '2.5'"},
      {"--bounce-ms 1", "--bounce-ms needs bounce-count too"},
      {"--serial-random-bytes-per-s 11521",
       "--serial-random-bytes-per-s needs a whole number from 0 to 11520 (random bytes the "
       "terminal sends to PA3, mean per second), not '11521'"},
      {"--adc-noise-lsb 1 --adc-noise-lsb 2", "--adc-noise-lsb given twice"},
  };
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("knobs.elf"), {0x20001000, nivara_test::kCodeAddress | 1}, {0xBE00});
  for (const auto& c : cases) {
    const auto result = run_command(sim_command(image + " --fast --seconds 0.01 " + c.args));
    EXPECT_EQ(result.status, 2) << c.args;
    EXPECT_EQ(result.err, std::string("nivara-sim: ") + c.line + "\n") << c.args;
  }
}

TEST(CliKnobs, ClockAdcAndBaudErrorsShowInWhatTheFirmwareDoes) {
  const std::string image = firmware_image();
  if (image.empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string run = image + " --fast --seconds 0.5 ";
  // HSI16 1 % slow: every clock of the chip with it, so the 10 ms PWM period is 10.101 ms.
  const auto slow = run_command(sim_command(run + "--hsi-error-ppm -10000"));
  EXPECT_EQ(slow.status, 0) << slow.err;
  EXPECT_TRUE(contains(slow.out, "(period 10.101 ms)")) << slow.out;
  EXPECT_TRUE(contains(slow.out, "\nseed and knobs: hsi-error-ppm=-10000\n")) << slow.out;
  // 256 LSB of offset on a mid-scale pot: the duty follows the code, 56 % instead of 50 %.
  const auto offset = run_command(sim_command(run + "--adc-offset-lsb 256 --seed 7"));
  EXPECT_TRUE(contains(offset.out, "PWM (PA8): duty 56 %")) << offset.out;
  EXPECT_TRUE(contains(offset.out, "\nseed and knobs: seed=7, adc-offset-lsb=256\n")) << offset.out;
  // A terminal 8 % fast cannot read the board's 115200 baud text.
  const auto baud = run_command(sim_command(run + "--uart-baud-error-pct 8"));
  EXPECT_FALSE(contains(baud.out, "LD4 Periyodu")) << baud.out;
  EXPECT_TRUE(contains(run_command(sim_command(run)).out, "LD4 Periyodu"));
}

// Each randomised input: one seed gives one run to the byte, with fast-forward or without, and
// another seed another run; the input itself shows in the trace.
TEST(CliKnobs, TheSeedFixesNoiseBounceJitterAndRandomSerialBytes) {
  const std::string image = firmware_image();
  if (image.empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const struct {
    const char* name;
    const char* args;
  } cases[] = {
      {"noise", "--adc-noise-lsb 200 --bounce-count 6 --press 0.2s --release 0.3s"},
      {"serial", "--serial-random-bytes-per-s 3000"},
  };
  for (const auto& c : cases) {
    const auto trace = [&](const std::string& args, const std::string& name) {
      const std::string vcd = nivara_test::temp_path(std::string(c.name) + "-" + name + ".vcd");
      const auto result =
          run_command(sim_command(image + " --fast --seconds 0.4 " + args + " --vcd " + vcd));
      EXPECT_EQ(result.status, 0) << result.err;
      return nivara_test::read_file(vcd);
    };
    const std::string first = trace(std::string(c.args) + " --seed 1", "seed-1a");
    EXPECT_TRUE(first == trace(std::string(c.args) + " --seed 1", "seed-1b"))
        << c.name << ": one seed gave two runs";
    EXPECT_TRUE(first == trace(std::string(c.args) + " --seed 1 --no-fast-forward", "seed-1c"))
        << c.name << ": fast-forward changed the run";
    EXPECT_FALSE(first == trace(std::string(c.args) + " --seed 2", "seed-2"))
        << c.name << ": two seeds gave one run";
    EXPECT_FALSE(first == trace("--seed 1", "none")) << c.name << ": the input did nothing";
  }
}

}  // namespace
