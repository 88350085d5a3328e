// The board's fault knobs by name, as the command line and campaigns give them: the errors of one
// real part and its surroundings (clock, ADC, the terminal's line speed, the button's bounce), each
// with its unit and the range a run accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Board;

struct KnobInfo {
  std::string_view name;  // as an option without its "--", and in campaign case ids
  double min = 0;
  double max = 0;
  bool whole = false;  // a count
  std::string_view what;
};

extern const std::vector<KnobInfo> kKnobs;

struct KnobSetting {
  std::string name;
  double value = 0;
  bool operator==(const KnobSetting&) const = default;
};

// nullptr for a name that is no knob.
const KnobInfo* find_knob(std::string_view name);

// The value of `knob` written as `text`; throws std::invalid_argument with one line (naming the
// knob and its range) for anything else.
double parse_knob_value(const KnobInfo& knob, std::string_view text);

// The shortest text that reads back as `value` ("4", "0.25", "-120").
std::string knob_value_text(double value);

// Sets the knobs (and the seed, when given) on a board before the reset a run starts from; throws
// std::invalid_argument for a combination that would do nothing (a bounce length without a count).
void apply_knobs(Board& board, std::optional<std::uint64_t> seed,
                 const std::vector<KnobSetting>& knobs);

// "seed=17, adc-noise-lsb=4": what a run's summary and a campaign's ids name; "" with neither.
std::string knobs_text(std::optional<std::uint64_t> seed, const std::vector<KnobSetting>& knobs,
                       std::string_view separator = ", ");

}  // namespace sim
