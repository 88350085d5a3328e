// Guards nivara-sim runs: why a run stopped and its exit status, the headless summary, timed
// inputs from the command line and from scenario files, and byte-identical traces.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/command.hpp"

namespace {

using nivara_test::kCodeAddress;
using nivara_test::run_command;
using nivara_test::sim_command;

constexpr std::uint32_t kInitialSp = 0x20009000;
constexpr std::uint16_t kLoopForever = 0xE7FE;  // b .

std::string loop_image() {
  return nivara_test::write_thumb_image(nivara_test::temp_path("loop.elf"),
                                        {kInitialSp, kCodeAddress | 1}, {kLoopForever});
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliRun, StopsAtTheLimitAndSaysSo) {
  const std::string image = loop_image();
  const auto cycles = run_command(sim_command("run " + image + " --fast --cycles 1000"));
  EXPECT_EQ(cycles.status, 0) << cycles.err;
  EXPECT_TRUE(contains(cycles.out, ": cycle limit reached\n")) << cycles.out;

  const auto seconds = run_command(sim_command(image + " --fast --seconds 0.25"));
  EXPECT_EQ(seconds.status, 0) << seconds.err;
  EXPECT_TRUE(contains(seconds.out, "nivara-sim: stopped at 0.250000 s (")) << seconds.out;
  EXPECT_TRUE(contains(seconds.out, "): time limit reached\n")) << seconds.out;
}

// --cycles N stops on the first instruction boundary at or past N, however many slices the run
// takes (the longest boundary step on this image, an exception entry, is under 16 cycles).
TEST(CliRun, CycleLimitStopsAtTheFirstBoundaryAtOrPastIt) {
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  for (const std::uint64_t limit :
       {1ull, 999'999ull, 1'000'001ull, 33'333'337ull, 333'333'337ull}) {
    SCOPED_TRACE(limit);
    const auto run = run_command(sim_command(image + " --fast --cycles " + std::to_string(limit)));
    EXPECT_EQ(run.status, 0) << run.err;
    const auto open = run.out.find("nivara-sim: stopped at ");
    const auto at = run.out.find(" s (", open);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::uint64_t cycles = std::stoull(run.out.substr(at + 4));
    EXPECT_GE(cycles, limit);
    EXPECT_LT(cycles, limit + 16);
  }
}

TEST(CliRun, WithoutTerminalOrLimitRunsAFewSecondsAndSummarises) {
  const auto result = run_command(sim_command(loop_image() + " --fast"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "nivara-sim: stopped at 3.000000 s (")) << result.out;
  EXPECT_TRUE(contains(result.out, "\nLED LD4 (PA5): 0 toggles, now off\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "\nPWM (PA8): no periods\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "\nserial (PA2): 0 bytes\n")) << result.out;
}

TEST(CliRun, BreakpointStopsWithR0AndSucceeds) {
  // movs r0, #42; bkpt #7
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("bkpt.elf"), {kInitialSp, kCodeAddress | 1}, {0x202A, 0xBE07});
  const auto result = run_command(sim_command(image + " --fast --seconds 1"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "(r0 = 0x0000002a)\n")) << result.out;
  EXPECT_FALSE(contains(result.out, "time limit")) << result.out;
}

TEST(CliRun, BreakpointWhileChecksWaitHasItsOwnStatusNotATimeOut) {
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("bkpt-checks.elf"), {kInitialSp, kCodeAddress | 1}, {0x202A, 0xBE07});
  const auto result = run_command(sim_command(image + " --fast --expect-text never"));
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_TRUE(contains(result.err,
                       "expect-text 'never' still waiting when the firmware halted: breakpoint at"))
      << result.err;
  EXPECT_FALSE(contains(result.err, "timed out")) << result.err;
}

TEST(CliRun, LockupStopsWithPcAndFails) {
  // Reset and HardFault both run UDF: the fault inside the HardFault handler locks the core.
  const std::uint32_t handler = kCodeAddress | 1;
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("lockup.elf"), {kInitialSp, handler, handler, handler}, {0xDE00});
  const auto result = run_command(sim_command(image + " --fast --seconds 1"));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.out, "lockup")) << result.out;
  EXPECT_TRUE(contains(result.out, "0x08000040")) << result.out;
}

TEST(CliRun, TimedInputsReachTheTraceAndScenarioMatchesCommandLine) {
  const std::string image = loop_image();
  const std::string by_arguments = nivara_test::temp_path("inputs-args.vcd");
  const std::string by_scenario = nivara_test::temp_path("inputs-scenario.vcd");
  const std::string scenario = nivara_test::temp_path("inputs.txt");
  nivara_test::write_file(scenario,
                          "# a short press while the potentiometer moves\n"
                          "press 10ms\n"
                          "volts 15ms=1.65   # half way\n"
                          "release 20ms\n"
                          "adc 30ms=4095\n");
  // From 0 V, so that the move to half way shows in the trace.
  const auto a = run_command(
      sim_command(image + " --pot 0 --fast --seconds 0.05 --vcd " + by_arguments +
                  " --release 20ms --press 0.01s --adc 30ms=4095" + " --volts 15ms=1.65"));
  ASSERT_EQ(a.status, 0) << a.err;
  const auto b = run_command(sim_command(image + " --pot 0 --fast --seconds 0.05 --vcd " +
                                         by_scenario + " --scenario " + scenario));
  ASSERT_EQ(b.status, 0) << b.err;

  const std::string trace = nivara_test::read_file(by_arguments);
  EXPECT_EQ(trace, nivara_test::read_file(by_scenario));
  // PC13 is '%' and PA1 is '&' in the board's trace; 100 ns steps.
  EXPECT_TRUE(contains(trace, "$var wire 1 % PC13 $end")) << trace;
  EXPECT_TRUE(contains(trace, "$var real 64 & PA1 $end")) << trace;
  EXPECT_TRUE(contains(trace, "\n#100000\n0%\n#150000\nr1.65 &\n#200000\n1%\n#300000\nr3.3 &\n"))
      << trace;
  EXPECT_TRUE(trace.ends_with("\n#500000\n")) << trace;
}

// The firmware image, when the firmware build has made it.
std::string firmware_image() {
  const std::string path = NIVARA_FIRMWARE_DIR "/nivara.elf";
  return std::filesystem::exists(path) ? path : "";
}

TEST(CliRun, FirmwareTraceIsDeterministicAndSigrokReadsTheTerminalText) {
  const std::string image = firmware_image();
  if (image.empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string first = nivara_test::temp_path("fw-1.vcd");
  const std::string second = nivara_test::temp_path("fw-2.vcd");
  const std::string inputs = " --fast --seconds 1 --press 0.5s --release 0.55s --volts 0.2s=1.2";
  const auto a = run_command(sim_command(image + inputs + " --vcd " + first));
  // The second run executes every pass of the busy loops: the trace is the same to the byte.
  const auto b = run_command(sim_command(image + inputs + " --no-fast-forward --vcd " + second));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  const std::string trace = nivara_test::read_file(first);
  ASSERT_FALSE(trace.empty());
  EXPECT_TRUE(trace == nivara_test::read_file(second)) << "the two traces differ";

  if (!nivara_test::have_program("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  if (contains(a.out, "serial (PA2): 0 bytes\n")) GTEST_SKIP() << "the image sends no serial text";
  const auto uart = run_command("sigrok-cli -I vcd -i " + first +
                                " -P uart:rx=PA2:baudrate=115200 -A uart=rx-data");
  ASSERT_EQ(uart.status, 0) << uart.err;
  std::string decoded;
  for (std::size_t at = 0; (at = uart.out.find("uart-1: ", at)) != std::string::npos; at += 10) {
    decoded += static_cast<char>(std::stoi(uart.out.substr(at + 8, 2), nullptr, 16));
  }
  // stdout is the serial text, then a newline if it did not end with one, then the summary.
  ASSERT_FALSE(decoded.empty());
  EXPECT_EQ(a.out.substr(0, decoded.size()), decoded);
  EXPECT_TRUE(contains(a.out, "serial (PA2): " + std::to_string(decoded.size()) + " bytes\n"))
      << a.out;

  // The duty sigrok measures on PA8 at the end is the one the board reports.
  const auto pwm =
      run_command("sigrok-cli -I vcd -i " + first + " -P pwm:data=PA8 -A pwm=duty-cycle");
  ASSERT_EQ(pwm.status, 0) << pwm.err;
  const auto last = pwm.out.rfind("pwm-1: ");
  ASSERT_NE(last, std::string::npos) << "no PWM edges on PA8";
  const long duty = std::lround(std::stod(pwm.out.substr(last + 7)));
  EXPECT_TRUE(contains(a.out, "PWM (PA8): duty " + std::to_string(duty) + " %")) << a.out;
}

}  // namespace
