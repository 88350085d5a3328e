// What reverse execution costs on nivara.elf with the debugger's settings (a snapshot every 10 ms,
// 12 s kept): the size of one snapshot, the memory of a full history, how much recording slows
// the run, and the host time of a step back and of a continue back over the whole history and
// over nine seconds of it.
#include <chrono>
#include <memory>
#include <stdexcept>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"
#include "sim/debug/time_travel.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void load(sim::Board& board) {
  board.load_elf(bench::image("nivara.elf"));
  board.reset();
}

// Host seconds for 12 simulated seconds, with or without a history recording.
double run_12s(bool recording, sim::Board& board, std::unique_ptr<sim::TimeTravel>& travel) {
  load(board);
  if (recording) travel = std::make_unique<sim::TimeTravel>(board);
  const auto start = Clock::now();
  const sim::StopReason stop = board.run_for(sim::picos_from_s(12));
  if (stop.kind != sim::StopKind::kTimeLimit) throw std::runtime_error(stop.describe());
  return seconds_since(start);
}

NIVARA_BENCH("time_travel") {
  std::unique_ptr<sim::TimeTravel> none;
  sim::Board plain;
  const double plain_s = run_12s(false, plain, none);

  sim::Board board;
  std::unique_ptr<sim::TimeTravel> travel;
  const double recording_s = run_12s(true, board, travel);
  const double snapshots = static_cast<double>(travel->snapshot_count());
  const double memory = static_cast<double>(travel->memory());

  auto start = Clock::now();
  constexpr int kSteps = 50;
  for (int i = 0; i < kSteps; ++i) travel->step_back();
  const double step_ms = seconds_since(start) * 1e3 / kSteps;

  // No hit anywhere: the continue back runs the whole history again.
  board.set_breakpoint(board.address_of("NMI_Handler") & ~1u, true);
  start = Clock::now();
  travel->continue_back();
  const double continue_s = seconds_since(start);

  // A reverse-continue over nine seconds of a session, no hit anywhere.
  sim::Board nine;
  load(nine);
  sim::TimeTravel nine_travel(nine);
  nine.run_for(sim::picos_from_s(9));
  nine.set_breakpoint(nine.address_of("NMI_Handler") & ~1u, true);
  start = Clock::now();
  nine_travel.continue_back();
  const double nine_s = seconds_since(start);

  return {
      {"reverse_continue_9s_time", nine_s, "s"},
      {"time_travel_snapshot_size", memory / snapshots / 1024, "KiB"},
      {"time_travel_history_memory_12s", memory / (1024 * 1024), "MiB"},
      {"time_travel_recording_slowdown", recording_s / plain_s, "x"},
      {"time_travel_step_back_time", step_ms, "ms"},
      {"time_travel_continue_back_12s_time", continue_s, "s"},
  };
}

}  // namespace
