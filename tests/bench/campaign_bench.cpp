// Campaign figures: what the local pool and the Dask driver add to each case over running the same
// command lines in a shell loop, and how many board-hours a core gives in a campaign of the plain
// image.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.hpp"

namespace {

const std::string kSim = NIVARA_BINARY_DIR "/nivara-sim";

std::string folder_for(const std::string& name) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/nivara-bench-" +
                          name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A campaign of `cases` trivial cases (1 ms of simulated time each) in `dir`.
void trivial_campaign(const std::string& dir, unsigned cases) {
  write(dir + "/trivial.yaml", "name: trivial\nsteps:\n  - delay: 1ms\n");
  write(dir + "/c.yaml", "name: trivial\nimages: {main: " + bench::image("nivara.elf") +
                             "}\nscenarios: [trivial.yaml]\nseeds: 1.." + std::to_string(cases) +
                             "\n");
}

// Wall seconds of a shell command run in `dir`; throws if it fails to run.
double wall_seconds(const std::string& dir, const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(("cd " + dir + " && ( " + command + " ) >/dev/null 2>&1").c_str());
  if (status == -1 || !WIFEXITED(status) ||
      (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
    throw std::runtime_error("campaign bench: failed: " + command);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cases' command lines one after the other, as a shell script: each case's run, or (for the
// Dask driver, whose tasks run them) each `campaign --case ID`.
std::string shell_loop(const std::string& dir, bool by_case_id = false) {
  const std::string script = dir + "/loop.sh";
  const std::string as_case = "sed 's|^|" + kSim + " campaign c.yaml --case |'";
  wall_seconds(dir, kSim + " campaign c.yaml --list | cut -f" +
                        (by_case_id ? "1 | " + as_case : std::string("2-")) + " > " + script);
  return "sh " + script;
}

// The least of three tries: the machine is shared, and the least is the cost of the work itself.
template <typename F>
double least_of_three(F run) {
  double best = run();
  for (int i = 0; i < 2; ++i) best = std::min(best, run());
  return best;
}

double local_overhead_ms(unsigned cases) {
  const std::string dir = folder_for("pool");
  trivial_campaign(dir, cases);
  const std::string loop = shell_loop(dir);
  const double shell = least_of_three([&] { return wall_seconds(dir, loop); });
  const double pool = least_of_three([&] {
    std::filesystem::remove_all(dir + "/out");
    return wall_seconds(dir, kSim + " campaign c.yaml -j 1 --out out");
  });
  std::filesystem::remove_all(dir);
  return (pool - shell) * 1000 / cases;
}

// Dask's own cost per task: the driver against the same `campaign --case ID` commands in a shell
// loop, per case from the slope between two campaign sizes, so the cluster's start-up is left out.
double dask_overhead_ms(unsigned few, unsigned many) {
  const auto per_case_run = [&](unsigned cases) {
    const std::string dir = folder_for("dask-" + std::to_string(cases));
    trivial_campaign(dir, cases);
    const std::string loop = shell_loop(dir, true);
    const double shell = least_of_three([&] { return wall_seconds(dir, loop); });
    const double dask = least_of_three([&] {
      std::filesystem::remove_all(dir + "/out");
      return wall_seconds(dir, "/usr/bin/python3 " NIVARA_SOURCE_DIR
                               "/tools/campaign-dask c.yaml "
                               "--workers 1 --sim " +
                                   kSim + " --out out");
    });
    std::filesystem::remove_all(dir);
    return dask - shell;
  };
  const double small = per_case_run(few), large = per_case_run(many);
  return (large - small) * 1000 / (many - few);
}

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Cases of two simulated minutes of the plain image, no inputs: board time per CPU time of the
// campaign and every run it started (the best of three campaigns).
double board_hours_per_core_hour() {
  const std::string dir = folder_for("board-hours");
  write(dir + "/idle.yaml", "name: idle\nsteps:\n  - delay: 120s\n");
  write(dir + "/c.yaml", "name: plain\nimages: {main: " + bench::image("nivara.elf") +
                             "}\nscenarios: [idle.yaml]\nseeds: 1..4\ntimeout: 130s\n");
  const double cpu = least_of_three([&] {
    std::filesystem::remove_all(dir + "/out");
    const double before = children_cpu_seconds();
    wall_seconds(dir, kSim + " campaign c.yaml -j 1 --out out");
    return children_cpu_seconds() - before;
  });
  std::filesystem::remove_all(dir);
  return (4 * 120.0) / cpu;  // board-seconds per core-second is board-hours per core-hour
}

NIVARA_BENCH("campaign") {
  return {{"campaign_overhead_ms_per_case", local_overhead_ms(200), "ms"},
          {"dask_overhead_ms_per_case", dask_overhead_ms(40, 240), "ms"},
          {"campaign_board_hours_per_core_hour", board_hours_per_core_hour(), "board-h/core-h"}};
}

}  // namespace
