// Timed inputs to the board, from the command line (`--press 1.5s`, `--adc 2.0s=2048`) or from a
// scenario file of the same events one per line (`press 1.5s`, `volts 2.5s=1.65`, `#` comments),
// and the same lines written back, so a run driven by hand can be saved and replayed.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/io/text.hpp"
#include "sim/io/time_text.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

enum class InputKind { kPress, kRelease, kAdc, kVolts, kSend };

struct TimedInput {
  TimedInput() = default;
  TimedInput(Picos at, InputKind what, double amount = 0, std::string bytes = {})
      : time(at), kind(what), value(amount), text(std::move(bytes)) {}

  Picos time = 0;
  InputKind kind = InputKind::kPress;
  double value = 0;  // kAdc: the 12-bit code; kVolts: volts
  std::string text;  // kSend: the bytes the terminal sends to the board's RX
  bool operator==(const TimedInput&) const = default;
};

// Scenario files are regular files of at most this size.
constexpr std::size_t kMaxScenarioBytes = 1024 * 1024;

// The keyword of an input ("press", "release", "adc", "volts", "send"), or false if `word` is
// none.
bool parse_input_kind(std::string_view word, InputKind& kind);
const char* input_name(InputKind kind);

// The argument of one input: "T" for press and release, "T=CODE" for adc, "T=V" for volts,
// "T=TEXT" for send, the bytes typed into the serial terminal (with \n, \r, \t, \\ and \xNN
// escapes; spaces and '#' only as \x20 and \x23).
TimedInput parse_input(InputKind kind, std::string_view argument);

// The scenario line of one input ("volts 2.5s=1.65"); parse_scenario reads it back to the same
// input: times exact to the picosecond, values in their shortest exact form.
std::string format_input(const TimedInput& input);

// A scenario: one "<input> <argument>" per line; blank lines and `#` comments are skipped.
std::vector<TimedInput> parse_scenario(std::istream& in, const std::string& file);
// Reads the file at `path` (a regular file, kMaxScenarioBytes at most) and parses it.
std::vector<TimedInput> load_scenario(const std::string& path);

// Inputs in time order; inputs at the same time keep the order they were given in.
void sort_inputs(std::vector<TimedInput>& inputs);

}  // namespace sim
