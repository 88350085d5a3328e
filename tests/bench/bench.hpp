// Benchmark figures: each *_bench.cpp registers one or more producers; nivara-bench runs them all
// and prints every figure as "name: value unit", one per line. Figures, never pass/fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string name;
  double value = 0;
  std::string unit;
};

using Producer = std::function<std::vector<Figure>()>;

// Registers `producer` under `group` (run order: group name, then registration order).
bool add(const std::string& group, Producer producer);

// Path of an image built by the firmware preset, e.g. image("nivara.elf") or image("tests/x.elf").
std::string image(const std::string& relative);

// One process run with its output discarded (`arguments[0]` found on PATH unless it is a path): its
// host seconds and exit status. Throws when it cannot start or ends by a signal.
struct ProcessRun {
  double seconds = 0;
  int status = 0;
};
ProcessRun run_quietly(std::vector<std::string> arguments);

}  // namespace bench

#define NIVARA_BENCH_CONCAT2(a, b) a##b
#define NIVARA_BENCH_CONCAT(a, b) NIVARA_BENCH_CONCAT2(a, b)
// NIVARA_BENCH("cpu") { return {{"cpu_mips", 312.5, "MIPS"}}; }
#define NIVARA_BENCH(group)                                                      \
  static std::vector<bench::Figure> NIVARA_BENCH_CONCAT(bench_fn_, __LINE__)();  \
  [[maybe_unused]] static const bool NIVARA_BENCH_CONCAT(bench_reg_, __LINE__) = \
      bench::add(group, &NIVARA_BENCH_CONCAT(bench_fn_, __LINE__));              \
  static std::vector<bench::Figure> NIVARA_BENCH_CONCAT(bench_fn_, __LINE__)()
