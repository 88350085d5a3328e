// Scenarios in YAML, after Wokwi's automation scenarios: a name, a version and a list of steps that
// drive the board (`delay`, `set-control`, `write-serial`) and check what it does (`wait-serial`,
// `wait-pin`, `expect-pin`, `expect-duty`, `expect-period`). The reader refuses anything it does
// not know when the file loads, naming FILE:LINE:COL; the writer emits the same format, so a run
// driven by hand (the terminal keys, the browser board) can be saved and replayed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/io/time_text.hpp"
#include "sim/run/inputs.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

// Where a step stands in its file (1-based), for messages and reports.
struct SourceMark {
  unsigned line = 0;
  unsigned column = 0;
};

// A pin a step looks at: a board part's pin (`ld4`, `b1`) or a chip pin (`PA5`).
struct PinRef {
  Pin pin;
  std::string label;  // as the scenario named it, e.g. "ld4" or "PA5"
};

struct DelayStep {
  static constexpr const char* kKeyword = "delay";
  static constexpr bool kChecks = false;
  Picos duration = 0;
};
// `text` as it comes, or with `match` a regular expression (ECMAScript) over the text since the
// step began.
struct WaitSerialStep {
  static constexpr const char* kKeyword = "wait-serial";
  static constexpr bool kChecks = true;
  std::string text;
  std::optional<Picos> timeout;
  bool pattern = false;
};
struct WriteSerialStep {
  static constexpr const char* kKeyword = "write-serial";
  static constexpr bool kChecks = false;
  std::string bytes;
};
// B1: `pressed` 1 or 0, with an optional bounce train. The potentiometer: `volts` (0 to 3.3) or
// `code` (0 to 4095).
struct SetControlStep {
  static constexpr const char* kKeyword = "set-control";
  static constexpr bool kChecks = false;
  enum class Control { kPressed, kVolts, kCode };
  Control control = Control::kPressed;
  double value = 0;
  std::optional<BounceTrain> bounce;
};
struct ExpectPinStep {
  static constexpr const char* kKeyword = "expect-pin";
  static constexpr bool kChecks = true;
  PinRef pin;
  bool level = false;
};
struct WaitPinStep {
  static constexpr const char* kKeyword = "wait-pin";
  static constexpr bool kChecks = true;
  PinRef pin;
  bool level = false;
  std::optional<Picos> timeout;
};
// PA8's duty over the last whole PWM period, in percent.
struct ExpectDutyStep {
  static constexpr const char* kKeyword = "expect-duty";
  static constexpr bool kChecks = true;
  double percent = 0;
  double tolerance = 1;
};
// LD4's half period: the time between its last two edges, in milliseconds.
struct ExpectPeriodStep {
  static constexpr const char* kKeyword = "expect-period";
  static constexpr bool kChecks = true;
  double ms = 0;
  double tolerance = 1;
};

// Waits for `count` changes of a pin's level from the step on.
struct WaitPinChangeStep {
  static constexpr const char* kKeyword = "wait-pin-change";
  static constexpr bool kChecks = true;
  PinRef pin;
  unsigned count = 1;
  std::optional<Picos> timeout;
};
// Waits for a whole PWM period on PA8, ending after the step began, whose duty is within tolerance.
struct WaitDutyStep {
  static constexpr const char* kKeyword = "wait-duty";
  static constexpr bool kChecks = true;
  double percent = 0;
  double tolerance = 1;
  std::optional<Picos> timeout;
};
// Waits for an LD4 edge after the step began that ends a half period within tolerance (ms).
struct WaitPeriodStep {
  static constexpr const char* kKeyword = "wait-period";
  static constexpr bool kChecks = true;
  double ms = 0;
  double tolerance = 1;
  std::optional<Picos> timeout;
};
// The serial text must not show `text` for `within` from the step on; the step lasts that long.
struct ExpectNoSerialStep {
  static constexpr const char* kKeyword = "expect-no-serial";
  static constexpr bool kChecks = true;
  std::string text;
  Picos within = 0;
};

// The one list of steps. Each kind names its keyword and whether it checks something (and so
// becomes a test case in a report); the reader, the writer, the runner and the descriptions each
// take every alternative by overload, so a new kind that one of them lacks does not compile.
using StepAction =
    std::variant<DelayStep, WaitSerialStep, WriteSerialStep, SetControlStep, ExpectPinStep,
                 WaitPinStep, ExpectDutyStep, ExpectPeriodStep, WaitPinChangeStep, WaitDutyStep,
                 WaitPeriodStep, ExpectNoSerialStep>;

struct Step {
  StepAction action;
  std::string name;  // optional label from the file
  SourceMark mark;
};

struct Scenario {
  std::string file;  // where it was read from, for messages; empty when built in memory
  std::string name;
  std::string version = "1";
  std::string author;
  std::vector<Step> steps;
};

// The step's keyword ("delay", "wait-serial", ...).
const char* step_keyword(const StepAction& action);
// Every keyword, in the order of StepAction, comma-separated: "delay, wait-serial, ...".
std::string step_keywords();
// One line for people: "wait-serial 'LD4 Periyodu =  400 ms.'", "expect-duty 49 % +/- 1".
std::string describe_step(const Step& step);
// Text for a one-line message: line feeds as \n, quotes and other control bytes escaped.
std::string escape_text(const std::string& text);
// The shortest text that reads back to the same number, as a person writes it: "90", "1.65".
std::string number_text(double value);
// True for the steps that check something (and so become test cases in a report).
bool is_expectation(const StepAction& action);

// Reads a YAML scenario; throws InputError with "FILE:LINE:COL: reason" (or "FILE: reason").
Scenario parse_yaml_scenario(const std::string& text, const std::string& file);
Scenario load_yaml_scenario(const std::string& path);
// Files named *.yaml or *.yml are YAML scenarios; others hold one timed input per line.
bool is_yaml_scenario_path(const std::string& path);

// The scenario as YAML that parse_yaml_scenario() reads back to the same steps.
std::string write_scenario(const Scenario& scenario);
// A scenario that applies timed inputs (times from reset) as delays and set-control steps.
Scenario scenario_from_inputs(std::vector<TimedInput> inputs, const std::string& name);
// The steps for inputs already in time order, the first delay counted from `since`.
std::vector<Step> steps_from_inputs(std::span<const TimedInput> sorted, Picos since);

// write_scenario() in pieces, for a scenario too long to write at once: the head (name, version,
// author; `scenario.steps` only says whether there are any) ends at "steps:", and each
// write_steps() after it adds items to that list.
std::string write_scenario_head(const Scenario& scenario);
std::string write_steps(std::span<const Step> steps);

}  // namespace sim
