// nivara-bench: runs every registered benchmark and prints its figures, one per line.
// `nivara-bench GROUP…` runs only the named groups.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.hpp"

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
