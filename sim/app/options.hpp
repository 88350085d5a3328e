// The nivara-sim command line: the image, where to stop, pacing, the trace and the timed inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board/facts.hpp"
#include "sim/board/knobs.hpp"
#include "sim/run/inputs.hpp"
#include "sim/time/scheduler.hpp"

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
  bool quiet = false;        // no per-step progress on stdout
  bool fast_forward = true;  // skip passes of steady loops (exact)
  // Where the potentiometer stands at reset: mid-scale unless --pot says, so the first screen
  // shows the duty following a real reading rather than 0 % everywhere.
  double pot_volts = board::kPotMidScale;
  bool help = false;
  std::string vcd;
  std::optional<std::uint16_t> gdb_port;  // serve a debugger instead of running freely
  std::optional<std::uint16_t> web_port;  // serve the board as a page instead
  std::vector<TimedInput> inputs;  // times from reset; main adds the scenarios' and sorts them
  std::vector<std::string> scenarios;

  // Checks, as Wokwi's CLI has them: texts that end the run well or badly, a time-out in
  // simulated time and its exit status.
  std::vector<std::string> expect_texts;
  std::vector<std::string> expect_matches;  // --expect-match: regular expressions
  std::vector<std::string> fail_texts;
  std::optional<Picos> timeout;  // 0: none, not even the default
  int timeout_exit_code = 42;

  // More outputs: the serial text alone, a JUnit report of the checks, a timeline picture.
  std::string serial_file;
  std::string junit_file;
  std::string png_file;
  std::optional<std::pair<Picos, Picos>> png_window;

  // What a campaign varies: the seed of every random draw and the board's fault knobs.
  std::optional<std::uint64_t> seed;
  std::vector<KnobSetting> knobs;
};

// The GTKWave save file written next to a VCD: run.vcd gives run.gtkw.
std::string gtkw_path(const std::string& vcd);

// Parses argv[1..]; throws UsageError. Scenario files are only named here, not read.
Options parse_options(int argc, const char* const argv[]);

extern const char kUsage[];

}  // namespace sim::app
