// The nivara-sim command line: the image, where to stop, pacing, the trace and the timed inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/time/scheduler.hpp"
#include "sim/trace/inputs.hpp"

namespace sim::app {

// A bad command line; what() is one line without the program name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string image;
  std::optional<std::uint64_t> cycles;
  std::optional<Picos> duration;
  bool fast = false;
  bool help = false;
  std::string vcd;
  std::optional<std::uint16_t> gdb_port;  // serve a debugger instead of running freely
  std::optional<std::uint16_t> web_port;  // serve the board as a page instead
  std::vector<TimedInput> inputs;  // times from reset; main adds the scenarios' and sorts them
  std::vector<std::string> scenarios;
};

// Parses argv[1..]; throws UsageError. Scenario files are only named here, not read.
Options parse_options(int argc, const char* const argv[]);

extern const char kUsage[];

}  // namespace sim::app
