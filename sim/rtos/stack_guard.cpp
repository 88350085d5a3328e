#include "sim/rtos/stack_guard.hpp"

#include <algorithm>
#include <tuple>

#include "sim/bus/bus.hpp"
#include "sim/cpu/cpu.hpp"

namespace sim {
namespace {

// Below the stack pointer a push or an exception frame writes at most 36 bytes before the stack
// pointer moves; a store further below it is not the stack's.
constexpr std::uint32_t kBelowSp = 64;

}  // namespace

StackGuard::StackGuard(System& system, const KernelView& kernel, std::FILE* report)
    : system_(system), kernel_(kernel), report_(report) {
  if (!kernel_.present()) return;
  active_ = true;
  system_.set_store_guard(
      [this](std::uint32_t address, unsigned, std::string& why) { return check(address, why); },
      Bus::kSramBase, Bus::kSramSize);
}

StackGuard::~StackGuard() {
  if (active_) system_.set_store_guard({}, 0, 0);
}

// Guards stores from the bottom of SRAM up to the running task's stack (the running-task
// pointer included, wherever it is), and everything after the pointer was written until the new
// task is known.
void StackGuard::follow_current_task() {
  const std::uint32_t slot = kernel_.current_slot();
  const std::uint32_t tcb = kernel_.current_tcb();
  stale_ = false;
  if (tcb != cached_tcb_) {  // a task's stack never moves
    cached_tcb_ = tcb;
    std::tie(cached_low_, cached_high_) = tcb ? kernel_.stack_of(tcb) : std::pair{0u, 0u};
  }
  const std::uint32_t end = std::max(cached_low_, slot + 4);
  system_.set_store_guard_range(Bus::kSramBase, end > Bus::kSramBase ? end - Bus::kSramBase : 0);
}

bool StackGuard::check(std::uint32_t address, std::string& why) {
  if (system_.restores() != restores_seen_) {  // the machine jumped in time
    restores_seen_ = system_.restores();
    stale_ = true;
  }
  if (address - kernel_.current_slot() < 4) {
    stale_ = true;  // a switch: look again at the next store, once the pointer is written
    system_.set_store_guard_range(Bus::kSramBase, Bus::kSramSize);
    return false;
  }
  if (stale_) follow_current_task();
  const Cpu& cpu = system_.cpu();
  // Only a task's own stores count: thread mode on the process stack. Exception stacking is
  // reported before IPSR changes, so it counts too.
  // The kernel runs tasks on the process stack only once it has started.
  if (cpu.ipsr() != 0 || !(cpu.control() & 2)) return false;
  const std::uint32_t tcb = cached_tcb_;
  if (tcb == 0) return false;
  const std::uint32_t low = cached_low_, high = cached_high_;
  if (address >= low || low == high) return false;
  const std::uint32_t sp = cpu.reg(kSP);
  const std::uint32_t floor = std::min(sp, low);
  if (address + kBelowSp < floor) return false;
  if (reported_.contains(tcb)) return false;
  reported_.insert(tcb);
  std::string name = "?";
  for (const KernelTask& task : kernel_.tasks())
    if (task.tcb == tcb) name = task.name;
  char text[200];
  std::snprintf(text, sizeof text,
                "stack overflow: task %s stored to 0x%08x, below its stack 0x%08x-0x%08x "
                "(sp 0x%08x, pc 0x%08x)",
                name.c_str(), address, low, high, sp, cpu.pc());
  why = text;
  reports_.push_back(text);
  std::fprintf(report_, "nivara-sim: %s\n", text);
  std::fflush(report_);
  return stop_;
}

}  // namespace sim
