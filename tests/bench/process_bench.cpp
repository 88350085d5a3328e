// What a user waits for from the command line: a whole nivara-sim process that runs nivara.elf for
// one cycle (start-up: loading the program and the image, building the board; what a campaign of
// many short runs pays each time), and one that runs it ten simulated seconds with --fast. Wall
// time of the process, the median of several runs.
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.hpp"

namespace {

// Host seconds of one nivara-sim process with `arguments`, its output discarded.
double process_seconds(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), NIVARA_BINARY_DIR "/nivara-sim");
  const bench::ProcessRun run = bench::run_quietly(arguments);
  if (run.status != 0) throw std::runtime_error("nivara-sim " + arguments[1] + " … failed");
  return run.seconds;
}

double median_seconds(int runs, const std::vector<std::string>& arguments) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(process_seconds(arguments));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

NIVARA_BENCH("process") {
  const std::string image = bench::image("nivara.elf");
  return {
      {"startup_ms", 1e3 * median_seconds(15, {"run", image, "--fast", "--cycles", "1"}), "ms"},
      {"cli_plain_10s_wall", median_seconds(5, {"run", image, "--fast", "--seconds", "10"}), "s"},
  };
}

}  // namespace
