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
      all_of_sram());
}

StackGuard::~StackGuard() {
  if (active_) system_.set_store_guard({}, {});
}

// Until the running task is known: every store, so the first one after a switch finds it.
System::StoreGuardWindows StackGuard::all_of_sram() const {
  System::StoreGuardWindows all;
  all.low = Bus::kSramBase;
  all.span = Bus::kSramSize;
  all.word = kernel_.current_slot();
  return all;
}

// Guards what a report can come from: the bytes just below the running task's stack (at most
// kBelowSp below the lower of its bound and the stack pointer) and the running-task pointer,
// whose store marks a switch. Stores to the globals and the other stacks reach no check.
void StackGuard::follow_current_task() {
  const std::uint32_t tcb = kernel_.current_tcb();
  stale_ = false;
  if (tcb != cached_tcb_) {  // a task's stack never moves
    cached_tcb_ = tcb;
    std::tie(cached_low_, cached_high_) = tcb ? kernel_.stack_of(tcb) : std::pair{0u, 0u};
  }
  System::StoreGuardWindows windows;
  windows.word = kernel_.current_slot();
  windows.stack_bound = cached_low_ != cached_high_ ? cached_low_ : 0;
  windows.stack_margin = kBelowSp;
  system_.set_store_guard_windows(windows);
}

bool StackGuard::check(std::uint32_t address, std::string& why) {
  if (system_.restores() != restores_seen_) {  // the machine jumped in time
    restores_seen_ = system_.restores();
    stale_ = true;
  }
  if (address - kernel_.current_slot() < 4) {
    stale_ = true;  // a switch: look again at the next store, once the pointer is written
    system_.set_store_guard_windows(all_of_sram());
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
