// Guards the YAML scenario reader: every step read into what it means, every mistake refused at
// load with FILE:LINE:COL, and the writer's output read back to the same steps.
#include <gtest/gtest.h>

#include <string>

#include "sim/scenario/scenario.hpp"

namespace {

using sim::Scenario;

std::string error_of(const std::string& text) {
  try {
    sim::parse_yaml_scenario(text, "t.yaml");
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

constexpr const char kEveryStep[] = R"(name: 'every step'
version: 1
author: someone
steps:
  - delay: 500ms
  - name: first status
    wait-serial: 'LD4 Periyodu =  200 ms.'
  - wait-serial: { text: "Duty", timeout: 2s }
  - write-serial: 'hi'
  - write-serial: [1, 255]
  - set-control: { part-id: b1, control: pressed, value: 1 }
  - set-control:
      part-id: b1
      name: pressed
      value: 0
      bounce: { edges: 6, spacing: 150us, seed: 9 }
  - set-control: { part-id: pot, control: volts, value: 1.65 }
  - set-control: { part-id: pot, control: code, value: 4095 }
  - expect-pin: { part-id: ld4, value: 1 }
  - expect-pin: { part-id: mcu, pin: PC13, value: 0 }
  - wait-pin: { name: PA8, value: 1, timeout: 20ms }
  - expect-duty: { value: 49, tolerance: 1.5 }
  - expect-period: { part-id: ld4, value: 400 }
  - delay: 500 ms
  - delay: 2MS
  - delay: '0'
  - write-serial: [0x55, 0o17]
  - set-control: { part-id: pot, control: position, value: 0.25 }
  - expect-pin: { part-id: ld4, pin: A, value: 0 }
  - wait-pin-change: { part-id: ld4, count: 2, timeout: 1s }
  - wait-duty: { value: 90, tolerance: 2, timeout: 300ms }
  - wait-period: { part-id: ld4, value: 400, timeout: 2s }
  - expect-no-serial: { text: 'Error', within: 500ms }
  - wait-serial: { match: 'Duty Cycle = % +[0-9]+', timeout: 1s }
)";

TEST(ScenarioReader, ReadsEveryStep) {
  const Scenario scenario = sim::parse_yaml_scenario(kEveryStep, "t.yaml");
  EXPECT_EQ(scenario.name, "every step");
  ASSERT_EQ(scenario.steps.size(), 25u);
  const auto& steps = scenario.steps;
  EXPECT_EQ(std::get<sim::DelayStep>(steps[0].action).duration, sim::picos_from_ms(500));
  EXPECT_EQ(steps[1].name, "first status");
  EXPECT_EQ(steps[1].mark.line, 7u);  // the step's keyword, not the name before it
  EXPECT_EQ(std::get<sim::WaitSerialStep>(steps[1].action).text, "LD4 Periyodu =  200 ms.");
  EXPECT_EQ(std::get<sim::WaitSerialStep>(steps[2].action).timeout, sim::picos_from_s(2));
  EXPECT_EQ(std::get<sim::WriteSerialStep>(steps[4].action).bytes, std::string("\x01\xFF"));
  const auto& bounce = std::get<sim::SetControlStep>(steps[6].action);
  EXPECT_EQ(bounce.value, 0);
  ASSERT_TRUE(bounce.bounce);
  EXPECT_EQ(bounce.bounce->edges, 6u);
  EXPECT_EQ(bounce.bounce->spacing, sim::picos_from_us(150));
  EXPECT_EQ(bounce.bounce->seed, 9u);
  EXPECT_EQ(std::get<sim::SetControlStep>(steps[7].action).value, 1.65);
  const auto& pin = std::get<sim::ExpectPinStep>(steps[10].action);
  EXPECT_EQ(pin.pin.pin, (sim::Pin{'C', 13}));
  EXPECT_FALSE(pin.level);
  EXPECT_EQ(std::get<sim::WaitPinStep>(steps[11].action).pin.pin, (sim::Pin{'A', 8}));
  EXPECT_EQ(std::get<sim::ExpectDutyStep>(steps[12].action).tolerance, 1.5);
  EXPECT_EQ(std::get<sim::ExpectPeriodStep>(steps[13].action).ms, 400);
  EXPECT_EQ(std::get<sim::ExpectPeriodStep>(steps[13].action).tolerance, 1);  // default
  // Wokwi's spellings: a space or capitals in a time, a bare 0, YAML's hexadecimal and octal
  // integers, the pot's position (a fraction of 3.3 V), the LED's anode by its pin name.
  EXPECT_EQ(std::get<sim::DelayStep>(steps[14].action).duration, sim::picos_from_ms(500));
  EXPECT_EQ(std::get<sim::DelayStep>(steps[15].action).duration, sim::picos_from_ms(2));
  EXPECT_EQ(std::get<sim::DelayStep>(steps[16].action).duration, 0);
  EXPECT_EQ(std::get<sim::WriteSerialStep>(steps[17].action).bytes, "\x55\x0F");
  EXPECT_DOUBLE_EQ(std::get<sim::SetControlStep>(steps[18].action).value, 0.825);
  EXPECT_EQ(std::get<sim::ExpectPinStep>(steps[19].action).pin.pin, (sim::Pin{'A', 5}));
  EXPECT_EQ(std::get<sim::WaitPinChangeStep>(steps[20].action).count, 2u);
  EXPECT_EQ(std::get<sim::WaitDutyStep>(steps[21].action).timeout, sim::picos_from_ms(300));
  EXPECT_EQ(std::get<sim::WaitPeriodStep>(steps[22].action).ms, 400);
  EXPECT_EQ(std::get<sim::ExpectNoSerialStep>(steps[23].action).within, sim::picos_from_ms(500));
  EXPECT_TRUE(std::get<sim::WaitSerialStep>(steps[24].action).pattern);
}

TEST(ScenarioReader, RefusesMistakesWithTheirPlace) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"steps:\n  - press: 1s\n", "t.yaml:2:5: unknown step 'press'"},
      {"steps:\n  - delay: 5 mins\n", "t.yaml:2:12: delay: bad time '5 mins'"},
      {"steps:\n  - delay: 500\n", "t.yaml:2:12: delay: bad time '500'"},
      {"steps:\n  - wait-serial: {text: x, timeout: soon}\n",
       "t.yaml:2:37: wait-serial timeout: bad time 'soon'"},
      {"steps:\n  - set-control: {part-id: b2, control: pressed, value: 1}\n",
       "t.yaml:2:28: unknown part 'b2' to control"},
      {"steps:\n  - expect-pin: {part-id: led1, value: 1}\n",
       "t.yaml:2:27: expect-pin: unknown part 'led1'"},
      {"steps:\n  - expect-pin: {pin: PA16, value: 1}\n",
       "t.yaml:2:23: expect-pin: unknown pin 'PA16'"},
      {"steps:\n  - expect-pin: {part-id: ld4, value: maybe}\n",
       "t.yaml:2:39: expect-pin value must be 0 or 1, not 'maybe'"},
      {"steps:\n  - set-control: {part-id: pot, control: volts, value: [1]}\n",
       "t.yaml:2:56: pot volts must be a single value"},
      {"steps:\n  - set-control: {part-id: pot, control: volts, value: 3.4}\n",
       "t.yaml:2:56: pot volts must be 0 to 3.3, not 3.4"},
      {"steps:\n  - set-control: {part-id: pot, control: position, value: 2}\n",
       "t.yaml:2:59: pot position must be 0 to 1, not 2"},
      {"steps:\n  - expect-duty: {value: 120}\n",
       "t.yaml:2:26: expect-duty value must be 0 to 100, not 120"},
      {"steps:\n  - expect-period: {value: 40, tolerance: -1}\n",
       "t.yaml:2:43: expect-period tolerance must be 0 or more, not -1"},
      {"steps:\n  - expect-pin: {part-id: ld4, pin: C, value: 1}\n",
       "t.yaml:2:37: expect-pin: part 'ld4' has one pin; name it 'A' (the anode) or leave"},
      {"steps:\n  - write-serial: [0x100]\n",
       "t.yaml:2:20: write-serial byte must be a whole number from 0 to 255, not '0x100'"},
      {"steps:\n  - wait-serial: {match: '(x'}\n",
       "t.yaml:2:26: wait-serial match is not a regular expression: '(x'"},
      {"steps:\n  - wait-pin-change: {part-id: ld4, count: 0}\n",
       "t.yaml:2:44: wait-pin-change count must be 1 or more, not 0"},
      {"steps:\n  - expect-no-serial: {text: x}\n", "t.yaml:2:23: expect-no-serial needs 'within'"},
      // yaml-cpp keeps one of two equal keys and one document; both would drop a check unseen.
      {"steps:\n  - expect-pin: {part-id: ld4, value: 1, value: 0}\n",
       "t.yaml:2:42: key 'value' given twice"},
      {"name: a\nname: b\nsteps: []\n", "t.yaml:2:1: key 'name' given twice"},
      {"steps: []\n---\nsteps: [delay: 1s]\n", "t.yaml:2:1: a second YAML document"},
      {"steps:\n  - expect-duty: {value: 50, tolerence: 2}\n",
       "t.yaml:2:30: unknown key 'tolerence' in expect-duty"},
      {"steps:\n  - delay: 1s\n    wait-serial: x\n",
       "t.yaml:3:5: one action per step, got 'wait-serial' as well"},
      {"name: x\nstep:\n  - delay: 1s\n",
       "t.yaml:2:1: unknown key 'step' in the scenario (name, version, author, description, "
       "steps); Wokwi's CLI would ignore it"},
      {"name: x\n", "t.yaml:1:1: the scenario needs 'steps'"},
      {"steps: {delay: 1s}\n", "t.yaml:1:8: steps must be a list"},
      {"version: 2\nsteps: []\n", "t.yaml:1:10: version must be 1"},
      {"steps:\n  - delay: [1s\n", "t.yaml:3:1: "},  // yaml-cpp's own syntax error
      {"steps: \"\\\x01\"\n", "t.yaml:1:11: unknown escape character: \\x01"},
      {"", "t.yaml:1:1: a scenario is a mapping"},
      // yaml-cpp recurses once per level; it stops at 500 rather than overflow the stack.
      {"steps: " + std::string(100'000, '['), "t.yaml:1:1: nested 500 levels deep, too deep"},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(c.text);
    EXPECT_TRUE(error.starts_with(c.error)) << c.text << "gave: " << error;
  }
}

// A table's steps once per row, `$column` standing for the row's value; a step's place is its
// row's, and a mistake in a row names the row.
TEST(ScenarioReader, TableRepeatsItsStepsPerRow) {
  const Scenario scenario = sim::parse_yaml_scenario(R"(steps:
  - table:
      columns: [volts, duty]
      steps:
        - set-control: { part-id: pot, control: volts, value: $volts }
        - name: 'at $volts V'
          wait-serial: 'Duty Cycle = % $duty$$'
      rows:
        - [0.33, 10]
        - [3.3, 100]
)",
                                                     "t.yaml");
  ASSERT_EQ(scenario.steps.size(), 4u);
  EXPECT_EQ(std::get<sim::SetControlStep>(scenario.steps[2].action).value, 3.3);
  EXPECT_EQ(std::get<sim::WaitSerialStep>(scenario.steps[3].action).text, "Duty Cycle = % 100$");
  EXPECT_EQ(scenario.steps[3].name, "at 3.3 V, row 2");
  EXPECT_EQ(scenario.steps[3].mark.line, 10u);
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"steps:\n  - table: {columns: [v], rows: [[4]], steps: [set-control: {part-id: pot, "
       "control: volts, value: $v}]}\n",
       "t.yaml:2:99: pot volts must be 0 to 3.3, not 4 (row 1 of the table)"},
      {"steps:\n  - table: {columns: [v, w], rows: [[1]], steps: [delay: 1s]}\n",
       "t.yaml:2:37: table row 1 must list 2 values, one per column"},
      {"steps:\n  - table: {columns: [v], rows: [[1]], steps: [delay: 1s]}\n",
       "t.yaml:2:23: table column 'v' is used by no step ('$v')"},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(c.text);
    EXPECT_TRUE(error.starts_with(c.error)) << c.text << "gave: " << error;
  }
}

// A description shows UTF-8 letters as text and every other byte beyond ASCII as \xNN.
TEST(ScenarioReader, DescriptionsKeepUtf8AsText) {
  const Scenario scenario = sim::parse_yaml_scenario(
      "steps:\n  - wait-serial: \"Gr\u00f6\u00dfe \u2713\\x01\\xff\"\n", "t.yaml");
  EXPECT_EQ(sim::describe_step(scenario.steps[0]),
            "wait-serial 'Gr\u00f6\u00dfe \u2713\\x01\u00ff'");
  sim::Step lone;
  lone.action = sim::WaitSerialStep{"a\xFF\xC3", {}, false};
  EXPECT_EQ(sim::describe_step(lone), "wait-serial 'a\\xFF\\xC3'");
}

// Nine levels of ten aliases each are 10^9 steps once expanded, from a file of 400 bytes: the
// bound is passed at an alias of the sixth level, before any step is read.
TEST(ScenarioReader, RefusesAnAliasBombAtTheAliasThatPassesTheBound) {
  std::string text = "a0: &a0 {delay: 1ms}\n";
  for (int level = 1; level <= 9; ++level) {
    const std::string previous = "*a" + std::to_string(level - 1);
    text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", " : "") + previous;
    text += "]\n";
  }
  text += "steps: *a9\n";
  const std::string error = error_of(text);
  EXPECT_TRUE(error.starts_with("t.yaml:7:")) << error;
  EXPECT_NE(error.find("with its aliases expanded the scenario passes 1048576 nodes"),
            std::string::npos)
      << error;
}

TEST(ScenarioWriter, WritesWhatTheReaderReadsBack) {
  const Scenario original = sim::parse_yaml_scenario(kEveryStep, "t.yaml");
  const std::string text = sim::write_scenario(original);
  // Numbers as a person writes them.
  for (const char* value : {"value: 4095", "value: 400", "value: 1.65", "tolerance: 1.5"})
    EXPECT_NE(text.find(value), std::string::npos) << value << " in\n" << text;
  const Scenario again = sim::parse_yaml_scenario(text, "again.yaml");
  ASSERT_EQ(again.steps.size(), original.steps.size()) << text;
  for (std::size_t i = 0; i < again.steps.size(); ++i) {
    EXPECT_EQ(sim::describe_step(again.steps[i]), sim::describe_step(original.steps[i])) << text;
  }
  // Timed inputs become delays between set-control steps.
  const Scenario inputs =
      sim::scenario_from_inputs({{sim::picos_from_ms(300), sim::InputKind::kRelease, 0},
                                 {sim::picos_from_ms(100), sim::InputKind::kPress, 0},
                                 {sim::picos_from_ms(300), sim::InputKind::kVolts, 1.25}},
                                "by hand");
  const Scenario read = sim::parse_yaml_scenario(sim::write_scenario(inputs), "hand.yaml");
  std::string steps;
  for (const auto& step : read.steps) steps += sim::describe_step(step) + "; ";
  EXPECT_EQ(steps,
            "delay 100ms; set-control b1 pressed 1; delay 200ms; set-control b1 pressed 0; "
            "set-control pot volts 1.25; ");
}

}  // namespace
