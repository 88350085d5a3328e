// Guards the timed-input parser: exact times, value ranges, and scenario errors naming file, line
// and reason.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "sim/run/inputs.hpp"

namespace {

using sim::InputKind;
using sim::Picos;
using sim::picos_from_s;
using sim::TimedInput;

std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

TEST(TimedInputs, TimesConvertExactly) {
  const struct {
    const char* text;
    Picos picos;
  } cases[] = {
      {"1.5s", 1'500'000'000'000},
      {"1.1s", 1'100'000'000'000},
      {"0s", 0},
      {"2s", 2'000'000'000'000},
      {".25s", 250'000'000'000},
      {"3.s", 3'000'000'000'000},
      {"1500ms", 1'500'000'000'000},
      {"0.001ms", 1'000'000},
      {"250us", 250'000'000},
      {"40ns", 40'000},
      {"0.125ns", 125},
      {"1.000000000000s", sim::kPicosPerSecond},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sim::parse_time(c.text), c.picos) << c.text;
  }
}

TEST(TimedInputs, BadTimesAreRejectedWithTheReason) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1.5", "bad time '1.5' (a number with s, ms, us or ns)"},
      {"s", "bad time 's' (a number with s, ms, us or ns)"},
      {"-1s", "bad time '-1s' (a number with s, ms, us or ns)"},
      {"1e3ms", "bad time '1e3ms' (a number with s, ms, us or ns)"},
      {"1.2.3s", "bad time '1.2.3s' (a number with s, ms, us or ns)"},
      {"2 s", "bad time '2 s' (a number with s, ms, us or ns)"},
      {"5min", "bad time '5min' (a number with s, ms, us or ns)"},
      {"", "bad time '' (a number with s, ms, us or ns)"},
      {"0.0001ns", "time '0.0001ns' finer than a picosecond"},
      {"99999999999999999999s", "time '99999999999999999999s' too large"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { sim::parse_time(c.text); }), c.error) << c.text;
  }
}

TEST(TimedInputs, ArgumentsCarryTheirValues) {
  EXPECT_EQ(sim::parse_input(InputKind::kPress, "1.5s"),
            (TimedInput{1'500'000'000'000, InputKind::kPress, 0}));
  EXPECT_EQ(sim::parse_input(InputKind::kAdc, "2.0s=2048"),
            (TimedInput{2'000'000'000'000, InputKind::kAdc, 2048}));
  EXPECT_EQ(sim::parse_input(InputKind::kAdc, "0s=4095").value, 4095);
  EXPECT_EQ(sim::parse_input(InputKind::kVolts, "2.5s=1.65").value, 1.65);
  EXPECT_EQ(sim::parse_input(InputKind::kVolts, "1ms=3.3").value, 3.3);
  EXPECT_EQ(sim::parse_input(InputKind::kVolts, "1ms=.5").value, 0.5);

  const struct {
    InputKind kind;
    const char* argument;
    const char* error;
  } bad[] = {
      {InputKind::kPress, "1s=1", "press takes only a time, not '1s=1'"},
      {InputKind::kAdc, "2s", "adc needs TIME=CODE, not '2s'"},
      {InputKind::kVolts, "2s", "volts needs TIME=VOLTS, not '2s'"},
      {InputKind::kAdc, "2s=4096", "ADC code '4096' above 4095"},
      {InputKind::kAdc, "2s=-1", "bad ADC code '-1'"},
      {InputKind::kAdc, "2s=12.5", "bad ADC code '12.5'"},
      {InputKind::kAdc, "2s=", "bad ADC code ''"},
      {InputKind::kAdc, "2s=99999999999", "bad ADC code '99999999999'"},
      {InputKind::kVolts, "2s=3.31", "voltage '3.31' above 3.3 V"},
      {InputKind::kVolts, "2s=-0.1", "bad voltage '-0.1'"},
      {InputKind::kVolts, "2s=nan", "bad voltage 'nan'"},
      {InputKind::kVolts, "2s=1e0", "bad voltage '1e0'"},
      {InputKind::kVolts, "x=1", "bad time 'x' (a number with s, ms, us or ns)"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(error_of([&] { sim::parse_input(c.kind, c.argument); }), c.error) << c.argument;
  }
}

TEST(TimedInputs, ScenarioSkipsCommentsAndBlankLines) {
  std::istringstream text(
      "# bench session\n"
      "\n"
      "press 1.5s\n"
      "  release   1.6s   # held 100 ms\n"
      "--adc 2.0s=2048\r\n"
      "volts\t2.5s=1.65\n");
  const auto inputs = sim::parse_scenario(text, "bench.txt");
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0], (TimedInput{1'500'000'000'000, InputKind::kPress, 0}));
  EXPECT_EQ(inputs[1], (TimedInput{1'600'000'000'000, InputKind::kRelease, 0}));
  EXPECT_EQ(inputs[2], (TimedInput{2'000'000'000'000, InputKind::kAdc, 2048}));
  EXPECT_EQ(inputs[3], (TimedInput{2'500'000'000'000, InputKind::kVolts, 1.65}));
}

TEST(TimedInputs, BadScenarioLineNamesFileLineAndReason) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"press 1s\npush 2s\n", "s.txt:2: unknown input 'push' (press, release, adc, volts or send)"},
      {"\n\n\npress\n", "s.txt:4: expected '<input> <time>[=<value>]', got 'press'"},
      {"press 1s 2s\n", "s.txt:1: one input per line, got 'press 1s 2s'"},
      {"# ok\nadc 1s=5000\n", "s.txt:2: ADC code '5000' above 4095"},
      {"volts 1s\n", "s.txt:1: volts needs TIME=VOLTS, not '1s'"},
      {"release soon\n", "s.txt:1: bad time 'soon' (a number with s, ms, us or ns)"},
  };
  for (const auto& c : cases) {
    std::istringstream text(c.text);
    EXPECT_EQ(error_of([&] { sim::parse_scenario(text, "s.txt"); }), c.error);
  }
  EXPECT_EQ(error_of([] { sim::load_scenario("/nonexistent/scenario.txt"); }),
            "/nonexistent/scenario.txt: cannot open (No such file or directory)");
}

TEST(TimedInputs, SendTextTakesEscapes) {
  EXPECT_EQ(sim::parse_input(InputKind::kSend, "1s=b\\x20\\r\\n\\t\\\\\\x23\\xfF").text,
            "b \r\n\t\\#\xff");
  const struct {
    const char* argument;
    const char* error;
  } bad[] = {
      {"1s", "send needs TIME=TEXT, not '1s'"},
      {"1s=", "send needs some text"},
      {"1s=a\\q", "bad escape in 'a\\q' (\\n, \\r, \\t, \\\\ or \\xNN)"},
      {"1s=\\x4", "bad \\x escape in '\\x4'"},
      {"1s=a\\", "bad escape in 'a\\' (\\n, \\r, \\t, \\\\ or \\xNN)"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(error_of([&] { sim::parse_input(InputKind::kSend, c.argument); }), c.error)
        << c.argument;
  }
}

// A saved run is only as good as its lines reading back to the very same inputs.
TEST(TimedInputs, FormattedLinesReadBackToTheSameInputs) {
  const std::vector<TimedInput> inputs = {
      {0, InputKind::kPress, 0, {}},
      {1'234'567'890'123, InputKind::kRelease, 0, {}},
      {1, InputKind::kAdc, 4095, {}},
      {2'500'000'000'000, InputKind::kVolts, 1.65, {}},
      {3'000'000'000'000, InputKind::kVolts, 0.1 + 0.2, {}},
      {3'000'000'000'000, InputKind::kVolts, 0, {}},
      {picos_from_s(7200), InputKind::kSend, 0, "hi there # \\\r\n\x01\xfe"},
  };
  std::string text = "# saved\n";
  for (const TimedInput& input : inputs) text += sim::format_input(input) + "\n";
  EXPECT_EQ(sim::format_input(inputs[1]), "release 1.234567890123s");
  EXPECT_EQ(sim::format_input(inputs[3]), "volts 2.5s=1.65");
  std::istringstream in(text);
  EXPECT_EQ(sim::parse_scenario(in, "saved.txt"), inputs) << text;
}

TEST(TimedInputs, SortKeepsTheGivenOrderAtEqualTimes) {
  std::vector<TimedInput> inputs = {{3, InputKind::kRelease, 0},
                                    {1, InputKind::kVolts, 1.0},
                                    {1, InputKind::kVolts, 2.0},
                                    {0, InputKind::kPress, 0}};
  sim::sort_inputs(inputs);
  EXPECT_EQ(inputs[0].kind, InputKind::kPress);
  EXPECT_EQ(inputs[1].value, 1.0);
  EXPECT_EQ(inputs[2].value, 2.0);
  EXPECT_EQ(inputs[3].kind, InputKind::kRelease);
}

}  // namespace
