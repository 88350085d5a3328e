// Guards the interactive run on a terminal: the status line, the keys (B1, potentiometer, quit)
// reaching the board and the trace, and the terminal settings put back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.hpp"

namespace {

using nivara_test::kCodeAddress;

TEST(CliTerminal, KeysDriveTheBoardAndTheTerminalIsRestored) {
  if (!nivara_test::have_program("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("image.elf"), {0x20009000, kCodeAddress | 1}, {0xE7FE});
  const std::string vcd = nivara_test::temp_path("trace.vcd");
  // Under a pseudo-terminal: settings before, the run with keys typed, settings after.
  const std::string inner = "stty -g; stty cols 120; " +
                            nivara_test::sim_command(image + " --fast --vcd " + vcd) +
                            "; echo \"exit $?\"; stty -g";
  const auto result = nivara_test::run_command(
      "(sleep 0.5; printf ' '; sleep 0.3; printf 5; sleep 0.3; printf '++'; sleep 0.3; printf q; "
      "sleep 0.5) | timeout 30 script -q -e -c '" +
      inner + "' /dev/null");
  const std::string& out = result.out;
  const auto has = [&](const std::string& part) { return out.find(part) != std::string::npos; };
  EXPECT_TRUE(has("] LED off | PWM  -- % | pot 0.00 V |")) << out;
  EXPECT_TRUE(has("| pot 1.65 V |")) << out;
  EXPECT_TRUE(has("| pot 1.85 V |")) << out;
  EXPECT_TRUE(has("): quit\r\n")) << out;
  EXPECT_TRUE(has("exit 0\r\n")) << out;

  // `stty -g` printed the same settings before and after the run.
  const auto first_line = out.substr(0, out.find('\r'));
  const auto last_newline = out.rfind("\r\n", out.size() - 3);
  const auto last_line =
      out.substr(last_newline + 2, out.find('\r', last_newline + 2) - last_newline - 2);
  EXPECT_FALSE(first_line.empty());
  EXPECT_EQ(first_line, last_line) << out;

  // The key press reached PC13 ('%') and was released 80 ms later; the potentiometer PA1 ('&').
  const std::string trace = nivara_test::read_file(vcd);
  EXPECT_NE(trace.find("\n0%\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\n1%\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\nr1.65 &\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\nr1.85 &\n"), std::string::npos) << trace;
}

}  // namespace
