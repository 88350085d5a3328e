// What a user waits for from the command line: a whole nivara-sim process that runs nivara.elf for
// one cycle (start-up: loading the program and the image, building the board; what a campaign of
// many short runs pays each time), and one that runs it ten simulated seconds with --fast. Wall
// time of the process, the median of several runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Host seconds of one nivara-sim process with `arguments`, its output discarded.
double process_seconds(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), NIVARA_BINARY_DIR "/nivara-sim");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed) throw std::runtime_error("cannot start " + arguments[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("nivara-sim " + arguments[1] + " … failed");
  return seconds;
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
