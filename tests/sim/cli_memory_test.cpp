// Guards nivara-sim's memory over the length of a run: the summary comes from running counts,
// so a run twelve times longer peaks at the same memory (no serial byte or PWM period is kept).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The high-water mark of a process's resident memory (VmHWM), in KiB; 0 once it has exited.
long high_water_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Peak resident memory of one headless run, in KiB. Read from /proc while the run goes (its
// rusage would also count the test process it was spawned from, before the exec).
long peak_kib(const std::string& image, const std::string& seconds) {
  std::vector<std::string> args = {NIVARA_BINARY_DIR "/nivara-sim", image, "--fast", "--seconds",
                                   seconds};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  long peak = 0;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, high_water_kib(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

TEST(CliMemory, PeakMemoryDoesNotGrowWithTheRunLength) {
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const long short_run = peak_kib(image, "5");
  const long long_run = peak_kib(image, "60");
  ASSERT_GT(short_run, 0);
  ASSERT_GT(long_run, 0);
  // Kept histories grew by about 10 KiB per simulated second (650 KiB here); what is left is
  // the allocator's and the page cache's noise.
  EXPECT_LT(long_run - short_run, 256)
      << short_run << " KiB after 5 s, " << long_run << " KiB after 60 s";
}

}  // namespace
