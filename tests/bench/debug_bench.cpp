// What the debugger's checks cost: nivara.elf runs two simulated seconds after boot with nothing
// set, with a breakpoint that is never reached (the core then checks every instruction's
// address), with a write watch on a variable nothing writes meanwhile (every SRAM access is
// compared against the watch window), and with the stack guard (every store of a task checked).
// Fast-forward is off in all four, so the figures compare the core's own speed.
// Then a debugger's `continue` as a --gdb --fast session runs it: fast-forward on, the history of
// snapshots recording, the stack guard stopping, ten simulated seconds in the session's 10 ms
// slices, with no breakpoint and with one never hit: simulated over host time.
#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"
#include "sim/debug/time_travel.hpp"
#include "sim/rtos/kernel_view.hpp"
#include "sim/rtos/stack_guard.hpp"

namespace {

using Clock = std::chrono::steady_clock;

enum class Check { kNone, kBreakpoint, kWatch, kStackGuard };

double mcycles_per_second(Check check) {
  sim::Board board;
  board.load_elf(bench::image("nivara.elf"));
  board.reset();
  board.set_fast_forward(false);
  board.run_for(sim::picos_from_ms(100));  // boot, threads running
  sim::KernelView kernel(board);
  std::unique_ptr<sim::StackGuard> guard;
  switch (check) {
    case Check::kNone:
      break;
    case Check::kBreakpoint:
      board.set_breakpoint(board.address_of("NMI_Handler"), true);
      break;
    case Check::kWatch:
      board.add_watchpoint(sim::WatchKind::kWrite, board.address_of("led_period"), 2);
      break;
    case Check::kStackGuard:
      guard = std::make_unique<sim::StackGuard>(board, kernel, stderr);
      break;
  }
  const std::uint64_t before = board.cycles();
  const auto start = Clock::now();
  const sim::StopReason stop = board.run_for(sim::picos_from_s(2));
  const double host = std::chrono::duration<double>(Clock::now() - start).count();
  if (stop.kind != sim::StopKind::kTimeLimit) throw std::runtime_error(stop.describe());
  return static_cast<double>(board.cycles() - before) / host / 1e6;
}

double continue_realtime(bool breakpoint) {
  sim::Board board;
  board.load_elf(bench::image("nivara.elf"));
  board.reset();
  const sim::KernelView kernel(board);
  sim::StackGuard guard(board, kernel, stderr);
  guard.set_stop(true);
  sim::TimeTravel travel(board);
  board.run_for(sim::picos_from_ms(100));
  if (breakpoint) board.set_breakpoint(board.address_of("NMI_Handler") & ~1u, true);
  constexpr sim::Picos kSimulated = sim::picos_from_s(10);
  const sim::Picos end = board.now() + kSimulated;
  const auto start = Clock::now();
  while (board.now() < end) {
    const sim::StopReason stop = board.run_for(std::min(sim::picos_from_ms(10), end - board.now()));
    if (stop.kind != sim::StopKind::kTimeLimit) throw std::runtime_error(stop.describe());
  }
  const double host = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(kSimulated) / sim::kPicosPerSecond / host;
}

NIVARA_BENCH("debug") {
  return {
      {"debug_continue_realtime", continue_realtime(false), "x"},
      {"debug_breakpoint_realtime", continue_realtime(true), "x"},
  };
}

NIVARA_BENCH("debug") {
  return {
      {"debug_plain_cycles_per_second", mcycles_per_second(Check::kNone), "Mcycles/s"},
      {"debug_breakpoint_cycles_per_second", mcycles_per_second(Check::kBreakpoint), "Mcycles/s"},
      {"debug_watch_cycles_per_second", mcycles_per_second(Check::kWatch), "Mcycles/s"},
      {"debug_stack_guard_cycles_per_second", mcycles_per_second(Check::kStackGuard), "Mcycles/s"},
  };
}

}  // namespace
