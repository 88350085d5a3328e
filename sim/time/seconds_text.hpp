// Simulated times in reports and stop lines: seconds with fixed decimals, as in "1.500000 s".
#pragma once

#include <cstdio>
#include <string>

#include "sim/time/scheduler.hpp"

namespace sim {

inline std::string seconds_text(Picos time, int decimals = 6) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f s", decimals, seconds_of(time));
  return text;
}

}  // namespace sim
