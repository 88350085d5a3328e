// Guards nivara-sim's answer to bad command lines, scenario files and images: one line on
// stderr naming the problem, nothing on stdout, exit status 2.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.hpp"

namespace {

using nivara_test::run_command;
using nivara_test::sim_command;

TEST(CliErrors, BadInputsGiveOneLineAndExitTwo) {
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("loop.elf"), {0x20009000, nivara_test::kCodeAddress | 1}, {0xE7FE});
  const std::string text = nivara_test::temp_path("text.elf");
  nivara_test::write_file(text, "not an image\n");
  const std::string scenario = nivara_test::temp_path("bad-scenario.txt");
  nivara_test::write_file(scenario, "# a press\npress 1.5s\npush 2s\n");
  const std::string missing = nivara_test::temp_path("missing.elf");

  const struct {
    std::string arguments;
    std::string error;
  } cases[] = {
      {"", "nivara-sim: no image given (see --help)"},
      {"run", "nivara-sim: no image given (see --help)"},
      {image + " " + image, "nivara-sim: one image only, got '" + image + "' too"},
      {"--frobnicate " + image, "nivara-sim: unknown option '--frobnicate' (see --help)"},
      {"-x " + image, "nivara-sim: unknown option '-x' (see --help)"},
      {image + " --cycles", "nivara-sim: --cycles needs a value"},
      {image + " --cycles 0", "nivara-sim: --cycles needs a positive whole number, not '0'"},
      {image + " --cycles=12k", "nivara-sim: --cycles needs a positive whole number, not '12k'"},
      {image + " --seconds -1",
       "nivara-sim: --seconds needs a positive number of seconds, not '-1'"},
      {image + " --seconds 1 --cycles 5", "nivara-sim: --cycles and --seconds both given; use one"},
      {image + " --fast=yes", "nivara-sim: --fast takes no value"},
      {image + " --press 1.5",
       "nivara-sim: --press: bad time '1.5' (a number with s, ms, us or ns)"},
      {image + " --adc 2s=5000", "nivara-sim: --adc: ADC code '5000' above 4095"},
      {image + " --volts 2s", "nivara-sim: --volts: volts needs TIME=VOLTS, not '2s'"},
      {image + " --scenario " + scenario,
       scenario + ":3: unknown input 'push' (press, release, adc, volts or send)"},
      {image + " --scenario " + missing, missing + ": cannot open (No such file or directory)"},
      {missing, missing + ": cannot open (No such file or directory)"},
      {text, text + ": not an ELF file"},
      {image + " --vcd /nonexistent-dir/t.vcd",
       "nivara-sim: /nonexistent-dir/t.vcd: cannot write (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result = run_command(sim_command(c.arguments));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.error + "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(CliErrors, HelpPrintsUsageAndSucceeds) {
  const auto result = run_command(sim_command("--help"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("usage: nivara-sim [run] IMAGE.elf", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

}  // namespace
