// nivara-sim's peak memory over a headless --fast run of the firmware, a minute and ten minutes
// long: equal figures show the run keeps no history that grows with its length.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.hpp"

namespace {

long high_water_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Read from /proc while the run goes: the child's rusage would count the spawning process too.
double peak_mib(const std::string& seconds) {
  std::vector<std::string> args = {NIVARA_BINARY_DIR "/nivara-sim", bench::image("nivara.elf"),
                                   "--fast", "--seconds", seconds};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start nivara-sim");
  long peak = 0;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, high_water_kib(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("nivara-sim failed");
  return double(peak) / 1024.0;
}

NIVARA_BENCH("memory") {
  return {{"sim_peak_memory_60s", peak_mib("60"), "MiB"},
          {"sim_peak_memory_600s", peak_mib("600"), "MiB"}};
}

}  // namespace
