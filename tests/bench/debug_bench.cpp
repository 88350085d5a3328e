// What the debugger's checks cost: nivara.elf runs two simulated seconds after boot with nothing
// set, with a breakpoint that is never reached (the core then checks every instruction's
// address), with a write watch on a variable nothing writes meanwhile (every SRAM access is
// compared against the watch window), and with the stack guard (every store of a task checked).
// Fast-forward is off in all four, so the figures compare the core's own speed.
#include <chrono>
#include <memory>
#include <stdexcept>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"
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

NIVARA_BENCH("debug") {
  return {
      {"debug_plain_cycles_per_second", mcycles_per_second(Check::kNone), "Mcycles/s"},
      {"debug_breakpoint_cycles_per_second", mcycles_per_second(Check::kBreakpoint), "Mcycles/s"},
      {"debug_watch_cycles_per_second", mcycles_per_second(Check::kWatch), "Mcycles/s"},
      {"debug_stack_guard_cycles_per_second", mcycles_per_second(Check::kStackGuard), "Mcycles/s"},
  };
}

}  // namespace
