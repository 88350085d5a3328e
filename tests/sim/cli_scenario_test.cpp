// Guards the checks of nivara-sim on the real image: each scenario step passing and failing with
// the one-line report and exit status 3, the command line's text checks and time-out, and the
// outputs they write (JUnit report, serial text) read back with real parsers.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <string>

#include "support/command.hpp"

namespace {

using nivara_test::read_file;
using nivara_test::run_command;
using nivara_test::sim_command;
using nivara_test::temp_path;
using nivara_test::write_file;

std::string firmware() {
  const std::string path = NIVARA_FIRMWARE_DIR "/nivara.elf";
  return std::filesystem::exists(path) ? path : "";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the image with a scenario of `steps` (YAML list items) and `options`.
nivara_test::CommandResult run_steps(const std::string& steps, const std::string& options = "") {
  const std::string scenario = temp_path("steps.yaml");
  write_file(scenario, "name: case\nversion: 1\nsteps:\n" + steps);
  return run_command(sim_command(firmware() + " --fast --scenario " + scenario + " " + options));
}

// The firmware lights LD4 at start and toggles it every 200 ms; the first status text goes out
// at once; a press (once the button's interrupt is set up, a few ms after reset) steps the period
// to 400 ms; the duty follows the potentiometer.
TEST(CliScenario, EachStepPassesAndFailsOnTheImage) {
  if (firmware().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const struct {
    const char* steps;
    int status;
    const char* report;  // on stderr; empty for a pass
  } cases[] = {
      {"  - delay: 100ms\n  - expect-pin: { part-id: ld4, value: 1 }\n", 0, ""},
      {"  - delay: 100ms\n  - expect-pin: { part-id: mcu, name: PA5, value: 0 }\n", 3,
       "steps.yaml:5:5: expect-pin PA5 = 0 failed at 0.100000 s: PA5 is 1"},
      {"  - wait-serial: 'LD4 Periyodu =  200 ms.'\n", 0, ""},
      {"  - wait-serial: { text: 'Periyodu =  400', timeout: 250ms }\n", 3,
       "failed at 0.250000 s: timed out; serial text '"},
      {"  - delay: 50ms\n  - set-control: { part-id: b1, control: pressed, value: 1 }\n"
       "  - delay: 20ms\n"
       "  - set-control: { part-id: b1, control: pressed, value: 0 }\n"
       "  - wait-serial: { text: 'Periyodu =  400', timeout: 400ms }\n",
       0, ""},
      {"  - set-control: { part-id: pot, control: volts, value: 3.3 }\n  - delay: 30ms\n"
       "  - expect-duty: { value: 100 }\n",
       0, ""},
      {"  - set-control: { part-id: pot, control: code, value: 1024 }\n  - delay: 30ms\n"
       "  - expect-duty: { value: 50, tolerance: 2 }\n",
       3, "expect-duty 50 % +/- 2 failed at 0.030000 s: duty 25.00 % in the period from"},
      {"  - wait-pin: { part-id: ld4, value: 0, timeout: 300ms }\n  - expect-pin: { part-id: ld4, "
       "value: 0 }\n",
       0, ""},
      {"  - delay: 20ms\n  - wait-pin: { part-id: ld4, value: 0, timeout: 100ms }\n", 3,
       "wait-pin ld4 = 0 failed at 0.120000 s: timed out; PA5 stayed 1"},
      {"  - delay: 500ms\n  - expect-period: { value: 200, tolerance: 0.5 }\n", 0, ""},
      {"  - delay: 500ms\n  - expect-period: { part-id: ld4, value: 400 }\n", 3,
       "expect-period 400 ms +/- 1 failed at 0.500000 s: half period 200.000 ms"},
      {"  - write-serial: 'ping'\n  - delay: 10ms\n", 0, ""},
      // A bouncing press counts once (its edges fall within the firmware's 10 ms): the period goes
      // to 400 ms, not further.
      {"  - delay: 50ms\n  - set-control: { part-id: b1, control: pressed, value: 1, bounce: { "
       "edges: 9, spacing: "
       "120us, seed: 5 } }\n  - delay: 30ms\n"
       "  - set-control: { part-id: b1, control: pressed, value: 0 }\n"
       "  - wait-serial: { text: 'Periyodu =  400', timeout: 400ms }\n  - delay: 900ms\n"
       "  - expect-period: { value: 400 }\n",
       0, ""},
      // Waits for fresh measurements: right after the press expect-period would still see the
      // old 200 ms; two fresh edges give the new half period.
      {"  - delay: 50ms\n  - set-control: { part-id: b1, control: pressed, value: 1 }\n"
       "  - delay: 20ms\n  - set-control: { part-id: b1, control: pressed, value: 0 }\n"
       "  - wait-pin-change: { part-id: ld4, count: 2, timeout: 1s }\n"
       "  - expect-period: { value: 400 }\n",
       0, ""},
      // LD4 lights at start, then toggles at 200 and 400 ms.
      {"  - wait-pin-change: { part-id: ld4, count: 4, timeout: 500ms }\n", 3,
       "wait-pin-change ld4 4 changes failed at 0.500000 s: timed out; PA5 changed 3 of 4 times"},
      {"  - delay: 50ms\n  - set-control: { part-id: b1, control: pressed, value: 1 }\n"
       "  - delay: 20ms\n  - set-control: { part-id: b1, control: pressed, value: 0 }\n"
       "  - wait-period: { value: 400, timeout: 1s }\n",
       0, ""},
      {"  - wait-period: { value: 300, timeout: 500ms }\n", 3,
       "wait-period 300 ms +/- 1 failed at 0.500000 s: timed out; last half period 200.000 ms"},
      {"  - set-control: { part-id: pot, control: position, value: 0.9 }\n"
       "  - wait-duty: { value: 90, timeout: 100ms }\n",
       0, ""},
      {"  - set-control: { part-id: pot, control: volts, value: 0.33 }\n"
       "  - wait-duty: { value: 50, timeout: 50ms }\n",
       3, "wait-duty 50 % +/- 1 failed at 0.050000 s: timed out; last duty 10.00 %"},
      {"  - expect-no-serial: { text: 'Periyodu =  400', within: 300ms }\n"
       "  - expect-pin: { part-id: ld4, value: 0 }\n",
       0, ""},
      {"  - expect-no-serial: { text: 'Duty Cycle', within: 1s }\n", 3,
       "expect-no-serial 'Duty Cycle' within 1s failed at 0.00"},
      {"  - wait-serial: { match: 'Periyodu = +[0-9]+ ms\\.\\nPWM', timeout: 100ms }\n", 0, ""},
      {"  - wait-serial: { match: 'Cycle = % 7[0-9]', timeout: 400ms }\n", 3,
       "wait-serial match 'Cycle = % 7[0-9]' failed at 0.400000 s: timed out"},
  };
  for (const auto& c : cases) {
    const auto result = run_steps(c.steps);
    EXPECT_EQ(result.status, c.status) << c.steps << result.err;
    if (*c.report) {
      EXPECT_TRUE(contains(result.err, c.report)) << c.steps << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_TRUE(contains(result.out, ": check failed\n")) << result.out;
    } else {
      EXPECT_TRUE(contains(result.out, ": all checks passed\n")) << c.steps << result.out;
    }
  }
}

// Each step says on stdout when it ended, in order with the serial text; --quiet leaves it out.
TEST(CliScenario, StepsReportTheirProgressUnlessQuiet) {
  if (firmware().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string steps =
      "  - wait-serial: 'Periyodu =  200 ms.'\n  - name: press B1\n"
      "    set-control: { part-id: b1, control: pressed, value: 1 }\n  - delay: 20ms\n"
      "  - expect-pin: { part-id: ld4, value: 0 }\n";
  const auto result = run_steps(steps);
  ASSERT_EQ(result.status, 3) << result.err;
  const std::size_t text = result.out.find("Periyodu =  200 ms.");
  const std::size_t first = result.out.find(
      "\nnivara-sim: step 1/4 wait-serial 'Periyodu =  200 ms.' passed at 0.004 s\n");
  EXPECT_TRUE(text != std::string::npos && first != std::string::npos && text < first)
      << result.out;
  for (const char* line : {"nivara-sim: step 2/4 press B1: set-control b1 pressed 1 done at",
                           "nivara-sim: step 3/4 delay 20ms done at",
                           "nivara-sim: step 4/4 expect-pin ld4 = 0 failed at"}) {
    EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
  }
  EXPECT_FALSE(contains(run_steps(steps, "--quiet").out, "nivara-sim: step ")) << result.out;
}

TEST(CliScenario, TextChecksAndTimeoutEndTheRunWithTheirStatus) {
  if (firmware().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string image = firmware() + " --fast ";
  const struct {
    std::string arguments;
    int status;
    const char* report;
  } cases[] = {
      {"--expect-text 'Periyodu =  200 ms.'", 0, ""},
      {"--expect-text 'Periyodu =  400' --timeout 400ms", 42,
       "--expect-text: expect-text 'Periyodu =  400' timed out at 0.400000 s"},
      {"--expect-text 'never' --timeout 100ms --timeout-exit-code 7", 7, "timed out at 0.100000 s"},
      {"--fail-text 'Periyodu =  400' --press 100ms --release 120ms", 3,
       "--fail-text: fail-text 'Periyodu =  400' failed at 0."},
      {"--fail-text 'Periyodu =  400' --seconds 0.5", 0, ""},
      // As in Wokwi's CLI a bare --timeout is milliseconds, and 0 is none.
      {"--expect-text 'Periyodu =  400' --timeout 250", 42, "timed out at 0.250000 s"},
      {"--expect-text 'Periyodu =  200' --timeout 0", 0, ""},
      {"--expect-match 'Duty Cycle = % +[0-9]+'", 0, ""},
      {"--expect-match 'Cycle = % 9[0-9]' --timeout 300", 42,
       "--expect-match: expect-match 'Cycle = % 9[0-9]' timed out at 0.300000 s"},
      // With nothing to wait for the time-out ends the run well.
      {"--timeout 200ms", 0, ""},
      {"--fail-text 'Periyodu =  400' --timeout 200ms", 0, ""},
      // A limit before the checks are done is a time-out too.
      {"--expect-text never --seconds 0.2", 42, "time limit reached at 0.200000 s"},
  };
  for (const auto& c : cases) {
    const auto result = run_command(sim_command(image + c.arguments));
    EXPECT_EQ(result.status, c.status) << c.arguments << result.err;
    EXPECT_TRUE(contains(result.err, c.report)) << c.arguments << result.err;
  }
}

// A JUnit report as CI reads it: xmllint must find it well-formed, and junitparser (Debian's, a
// consumer CI systems use) gives one line per case, "KIND NAME", KIND one of passed, failure,
// error, skipped.
std::string consumed_report(const std::string& path) {
  const auto lint = run_command("xmllint --noout " + path);
  EXPECT_EQ(lint.status, 0) << lint.err << read_file(path);
  const auto parsed = run_command(
      "/usr/bin/python3 -c 'import sys\nfrom junitparser import JUnitXml\n"
      "for suite in JUnitXml.fromfile(sys.argv[1]):\n"
      "  for case in suite:\n"
      "    kinds = [type(r).__name__.lower() for r in case.result]\n"
      "    print((kinds[0] if kinds else \"passed\") + \" \" + case.name)' " +
      path);
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  return parsed.out;
}

TEST(CliScenario, JunitReportHasOneCaseperExpectationAndWhatWasSeen) {
  if (firmware().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string junit = temp_path("report.xml");
  const auto result = run_steps(
      "  - wait-serial: 'Periyodu =  200'\n  - delay: 100ms\n"
      "  - expect-pin: { part-id: ld4, value: 0 }\n  - expect-duty: { value: 0 }\n",
      "--junit " + junit + " --fail-text 'Hard fault'");
  ASSERT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(consumed_report(junit).substr(0, 7), "passed ");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(junit.c_str())) << read_file(junit);
  const auto suite = doc.child("testsuites").child("testsuite");
  EXPECT_STREQ(suite.attribute("name").value(), "case");
  EXPECT_EQ(suite.attribute("tests").as_int(), 4);
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);
  EXPECT_EQ(suite.attribute("skipped").as_int(), 1);
  std::vector<std::string> outcomes;
  for (const auto& test : suite.children("testcase")) {
    if (test.child("failure")) {
      outcomes.push_back(std::string("failed: ") + test.child("failure").text().get());
    } else {
      outcomes.push_back(test.child("skipped") ? "skipped" : "passed");
    }
  }
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0], "passed");
  EXPECT_EQ(outcomes[1], "failed: ld4 (PA5) is 1");
  EXPECT_EQ(outcomes[2], "skipped");
  EXPECT_EQ(outcomes[3], "passed");  // the forbidden text never came
}

// Whatever a name holds, the report stays XML; a fault cutting the checks short is an error, and
// a scenario refused at load still gets a report saying why.
TEST(CliScenario, JunitReportsStayReadableAndTellErrorsFromFailures) {
  if (firmware().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string junit = temp_path("control.xml");
  auto result = run_steps(
      "  - name: \"bell \\a escape \\e nul-free \\x01 end\"\n"
      "    expect-pin: { part-id: ld4, value: 1 }\n",
      "--junit " + junit);
  ASSERT_EQ(result.status, 3) << result.err;
  EXPECT_TRUE(contains(consumed_report(junit), "failure ")) << read_file(junit);
  EXPECT_TRUE(contains(read_file(junit), "bell \\x07 escape \\x1B")) << read_file(junit);

  const std::string refused = temp_path("refused.xml");
  result = run_steps("  - delay: soon\n", "--junit " + refused);
  ASSERT_EQ(result.status, 2) << result.err;
  EXPECT_TRUE(contains(consumed_report(refused), "error load")) << read_file(refused);
  EXPECT_TRUE(contains(read_file(refused), "delay: bad time")) << read_file(refused);

  // Reset and HardFault both run UDF: the core locks up while the check waits.
  const std::uint32_t handler = nivara_test::kCodeAddress | 1;
  const std::string lockup = nivara_test::write_thumb_image(
      temp_path("junit-lockup.elf"), {0x20009000, handler, handler, handler}, {0xDE00});
  const std::string faulted = temp_path("faulted.xml");
  result = run_command(sim_command(lockup + " --fast --expect-text never --junit " + faulted));
  ASSERT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(consumed_report(faulted), "error --expect-text")) << read_file(faulted);
}

TEST(CliScenario, SerialFileHoldsTheTextAloneAndOutputsNeverOverwriteInputs) {
  if (firmware().empty()) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const std::string serial = temp_path("serial.txt");
  const auto result =
      run_command(sim_command(firmware() + " --fast --seconds 0.7 --serial " + serial));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = read_file(serial);
  EXPECT_EQ(text.size(), 3u * 47) << text;
  EXPECT_TRUE(result.out.starts_with(text)) << result.out;

  const std::string scenario = temp_path("keep.yaml");
  write_file(scenario, "steps:\n  - delay: 1ms\n");
  for (const char* option : {"--junit", "--serial", "--png", "--vcd"}) {
    const auto refused = run_command(
        sim_command(firmware() + " --scenario " + scenario + " " + option + " " + scenario));
    EXPECT_EQ(refused.status, 2) << option;
    EXPECT_TRUE(contains(refused.err, "is an input of this run")) << refused.err;
  }
  EXPECT_EQ(read_file(scenario), "steps:\n  - delay: 1ms\n");
}

// GTKWave opens the save file beside the VCD with every traced signal, PA1 as an analogue trace.
TEST(CliScenario, VcdComesWithAGtkwaveSaveFileNamingEverySignal) {
  const std::string vcd = temp_path("run.vcd");
  const std::string image = nivara_test::write_thumb_image(
      temp_path("loop.elf"), {0x20009000, nivara_test::kCodeAddress | 1}, {0xE7FE});
  const auto result = run_command(sim_command(image + " --fast --seconds 0.01 --vcd " + vcd));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string gtkw = read_file(temp_path("run.gtkw"));
  EXPECT_TRUE(contains(
      gtkw, "[dumpfile] \"" + std::filesystem::absolute(vcd).lexically_normal().string() + "\"\n"))
      << gtkw;
  // Every $var of the trace is a row of the save file; the real one is drawn as a curve.
  const std::string trace = read_file(vcd);
  unsigned vars = 0;
  for (std::size_t at = trace.find("$var "); at != std::string::npos;
       at = trace.find("$var ", at + 1)) {
    const std::string line =
        trace.substr(at, trace.find('\n', at) - at);  // $var TYPE N ID NAME $end
    const std::size_t name_end = line.rfind(" $end");
    const std::string name = line.substr(line.rfind(' ', name_end - 1) + 1,
                                         name_end - line.rfind(' ', name_end - 1) - 1);
    EXPECT_TRUE(contains(gtkw, "\nboard." + name + "\n")) << name;
    if (line.starts_with("$var real")) {
      EXPECT_TRUE(contains(gtkw, "@48000\nboard." + name + "\n")) << gtkw;  // held steps
    }
    ++vars;
  }
  EXPECT_EQ(vars, 6u);
  // The whole run in view: 10 ms is 100,000 ticks of 100 ns over 700 pixels, 2^-7.16 a pixel.
  EXPECT_TRUE(contains(gtkw, "\n*-7.158")) << gtkw;
}

}  // namespace
