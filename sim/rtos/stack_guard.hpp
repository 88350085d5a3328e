// Watches the kernel's tasks for stack overflow: a store by a task (thread mode on the process
// stack, or the core stacking its registers there) to an address below its stack's lower bound,
// between the stack pointer and that bound, is reported once per task with the PC, the task and
// the address. The debugger can ask for the run to stop there as well.
//
// Cost: only stores just below the running task's stack (and to the kernel's running-task
// pointer, which marks a switch) reach the check; the core's window follows the running task and
// its stack pointer, and every other store pays one compare per window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "sim/rtos/kernel_view.hpp"
#include "sim/sys/system.hpp"

namespace sim {

class StackGuard {
 public:
  // Installs itself as the system's store guard if the image exports a kernel debug table;
  // reports go to `report` as "nivara-sim: ..." lines.
  StackGuard(System& system, const KernelView& kernel, std::FILE* report);
  ~StackGuard();
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

  bool active() const { return active_; }
  // When set, a violation also ends the run (StopKind::kStoreGuard).
  void set_stop(bool stop) { stop_ = stop; }
  std::size_t violations() const { return reported_.size(); }
  // What each report said ("stack overflow: task ..."), in order, for a display of its own.
  const std::vector<std::string>& reports() const { return reports_; }

 private:
  bool check(std::uint32_t address, std::string& why);
  System::StoreGuardWindows all_of_sram() const;
  void follow_current_task();

  System& system_;
  const KernelView& kernel_;
  std::FILE* report_;
  bool active_ = false;
  bool stop_ = false;
  // The running task as last seen, and whether the kernel has written its pointer since.
  std::uint32_t cached_tcb_ = 0, cached_low_ = 0, cached_high_ = 0;
  bool stale_ = true;
  std::uint64_t restores_seen_ = 0;
  std::set<std::uint32_t> reported_;  // control blocks of the tasks already reported
  std::vector<std::string> reports_;
};

}  // namespace sim
