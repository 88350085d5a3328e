// nivara-bench: runs every registered benchmark and prints its figures, one per line.
// `nivara-bench GROUP…` runs only the named groups.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.hpp"

extern char** environ;

namespace bench {
namespace {
std::map<std::string, std::vector<Producer>>& registry() {
  static std::map<std::string, std::vector<Producer>> producers;
  return producers;
}
}  // namespace

bool add(const std::string& group, Producer producer) {
  registry()[group].push_back(std::move(producer));
  return true;
}

std::string image(const std::string& relative) {
  return std::string(NIVARA_FIRMWARE_DIR) + "/" + relative;
}
ProcessRun run_quietly(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed) throw std::runtime_error("cannot start " + arguments[0] + " (run tools/setup)");
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status)) throw std::runtime_error(arguments[0] + " did not exit");
  return {seconds, WEXITSTATUS(status)};
}

}  // namespace bench

int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  int status = 0;
  for (auto& [group, producers] : bench::registry()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), group) == wanted.end()) continue;
    for (auto& producer : producers) {
      try {
        for (const auto& figure : producer()) {
          std::printf("%s: %.6g %s\n", figure.name.c_str(), figure.value, figure.unit.c_str());
          std::fflush(stdout);
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "nivara-bench: %s: %s\n", group.c_str(), e.what());
        status = 1;
      }
    }
  }
  return status;
}
