// A core that sleeps: tests/images/chip/sleep_wfi idles in WFI with a 1 ms SysTick, so the
// simulator skips every sleep to the next tick. The figure is simulated time over host time for
// ten simulated seconds (the goal is at least 1,000x real time).
#include <chrono>
#include <stdexcept>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"

namespace {

using Clock = std::chrono::steady_clock;

NIVARA_BENCH("sleep") {
  sim::Board board;
  board.keep_histories(false);
  board.load_elf(bench::image("tests/chip/sleep_wfi.elf"));
  board.reset();
  constexpr sim::Picos kSimulated = sim::picos_from_s(10);
  const auto start = Clock::now();
  const sim::StopReason stop = board.run_for(kSimulated);
  const double host = std::chrono::duration<double>(Clock::now() - start).count();
  if (stop.kind != sim::StopKind::kTimeLimit) throw std::runtime_error(stop.describe());
  if (board.read32(0x2000'0000) < 9'990) throw std::runtime_error("the SysTick did not tick");
  return {
      {"sleep_realtime", static_cast<double>(kSimulated) / sim::kPicosPerSecond / host, "x"},
  };
}

}  // namespace
