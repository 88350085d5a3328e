// nivara-sim's peak memory over a headless --fast run of the firmware, a minute and ten minutes
// long: equal figures show the run keeps no history that grows with its length.
#include <stdexcept>
#include <string>

#include "bench/bench.hpp"
#include "bench/peak_memory.hpp"

namespace {

double peak_mib(const std::string& seconds) {
  const long kib =
      nivara_memory::peak_kib({NIVARA_BINARY_DIR "/nivara-sim", bench::image("nivara.elf"),
                               "--fast", "--seconds", seconds});
  if (kib <= 0) throw std::runtime_error("nivara-sim --seconds " + seconds + " failed");
  return double(kib) / 1024.0;
}

NIVARA_BENCH("memory") {
  return {{"sim_peak_memory_60s", peak_mib("60"), "MiB"},
          {"sim_peak_memory_600s", peak_mib("600"), "MiB"}};
}

}  // namespace
