// Simulated times as people write and read them, in one place: the command line, scenario files,
// the stop lines, the reports and the pages all parse and print times through these.
#pragma once

#include <string>
#include <string_view>

#include "sim/time/picos.hpp"

namespace sim {

// "1.5s", "1500ms", "250us", "40ns": a decimal number and a unit, converted exactly. Throws
// InputError (sim/io/text.hpp) with a one-line reason.
Picos parse_time(std::string_view text);

// A time as exact seconds with no more digits than needed ("1.5s", "0.000000000001s").
std::string format_time(Picos time);

// A time in the largest unit that holds it whole ("2s", "150ms", "40us"), else exact seconds.
std::string duration_text(Picos time);

// A time in reports and stop lines: seconds with fixed decimals, as in "1.500000 s".
std::string seconds_text(Picos time, int decimals = 6);

}  // namespace sim
