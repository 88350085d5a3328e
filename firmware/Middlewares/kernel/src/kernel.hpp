// The scheduler: kernel state, task creation, blocking, the tick and the scheduler lock.
//
// Contexts and locking. Kernel state changes in three places only: thread-mode code inside a
// critical section (PRIMASK), the SysTick handler and the PendSV handler. SysTick and PendSV run at
// the lowest priority, so they never interrupt each other, and a critical section keeps both out.
// No other handler changes kernel state (the CMSIS layer refuses such calls from handlers), so the
// two handlers need no critical section of their own. `_locked` functions run in one of these
// three places. Longer thread-mode work (heap walks, task set-up, enumeration) runs under the
// scheduler lock instead: ticks are counted and replayed at unlock, and no switch happens.
#pragma once

#include <cstdint>

#include "../port/armv6m/port.hpp"
#include "list.hpp"
#include "nivara_kernel.h"
#include "task.hpp"

namespace kernel {

class Kernel {
 public:
  // gate_: bit 0 set once the scheduler has started, the lock depth in steps of kLockStep above
  // it. Zero (the reset value) means not started; exactly kStarted means ticks are processed.
  static constexpr std::uint32_t kStarted = 1;
  static constexpr std::uint32_t kLockStep = 2;

  // The first two members are read by PendSV (port/armv6m/offsets.h).
  Task* current_;     // running task; before start, the task that will run first
  List* top_ready_;   // no ready list above this one holds a task
  volatile TickType_t tick_;
  volatile std::uint32_t gate_;
  std::uint32_t pended_ticks_;   // ticks that arrived under the scheduler lock
  std::uint32_t task_count_;
  std::uint32_t next_number_;
  std::uint32_t yield_pending_;  // a switch became due under the scheduler lock
  List ready_[configMAX_PRIORITIES];
  List delayed_;  // ordered by wake-up tick
  List blocked_;  // waiting without time-out
  std::uint32_t initialised_;
};

}  // namespace kernel

extern "C" kernel::Kernel kernel_state;

namespace kernel {

struct TaskParams {
  void (*entry)(void*);
  void* argument;
  const char* name;        // may be nullptr
  std::uint32_t priority;  // 0 to configMAX_PRIORITIES - 1
  std::uint32_t stack_words;
  StackType_t* stack;  // nullptr: from the heap
  Task* task;          // nullptr: from the heap
};

// Lists set up once; before the first task or at kernel initialisation.
void initialise();

// Creates a task from static memory or the heap (nullptr when the heap is short). Thread mode.
// Before the scheduler starts, a task of at least the priority of the one chosen so far becomes
// the first to run; afterwards a task above the running one's priority runs at once.
Task* create_task(const TaskParams& params);

// Creates the idle and timer service tasks, then enters the first task. Thread mode.
[[noreturn]] void start();

// Blocks the running task for `ticks` (> 0) ticks counted from the current tick. Thread mode,
// scheduler running and not locked.
void delay(TickType_t ticks);

// Puts the running task behind its equal-priority peers. Thread mode.
void yield();

// Blocks the running task on `wait_list` without time-out; returns after the wake-up, with the
// kernel lock released and taken again by the switch. Call inside a critical section.
void block_locked(List& wait_list);

// Makes the highest-priority waiter of `wait_list` ready; true if it should preempt the caller.
bool wake_first_locked(List& wait_list);

// Scheduler lock: no switch and no tick processing while held. Thread mode; nests.
void suspend_all();
void resume_all();

class SchedulerLock {
 public:
  SchedulerLock() { suspend_all(); }
  ~SchedulerLock() { resume_all(); }
  SchedulerLock(const SchedulerLock&) = delete;
  SchedulerLock& operator=(const SchedulerLock&) = delete;
};

inline bool started() { return (kernel_state.gate_ & Kernel::kStarted) != 0; }
inline bool running_unlocked() { return kernel_state.gate_ == Kernel::kStarted; }

// Up to `max` tasks, highest ready priority first, then delayed and blocked ones. Thread mode.
std::uint32_t enumerate(Task** out, std::uint32_t max);

// Stack bytes never touched since creation (the 0xA5 fill still in place), from the bottom up.
std::uint32_t stack_unused_bytes(const Task* task);

// Makes a task ready; true if it should preempt the running one.
inline bool make_ready_locked(Task* task) {
  Kernel& k = kernel_state;
  List* list = &k.ready_[task->priority_];
  list->insert_end_locked(&task->state_item_);
  if (list > k.top_ready_) k.top_ready_ = list;
  return configUSE_PREEMPTION && task->priority_ >= k.current_->priority_;
}

// One kernel tick: advances the count, readies the tasks whose delay ends now, and tells whether
// a switch is due (a woken task of at least the running priority, or equal-priority peers to take
// their turn). SysTick context, scheduler started and not locked.
inline bool tick_locked() {
  Kernel& k = kernel_state;
  const TickType_t now = k.tick_ + 1;
  k.tick_ = now;
  bool switch_due = false;
  while (!k.delayed_.empty()) {
    ListItem* head = k.delayed_.head();
    // Entries are ordered by ticks left and every tick passes here, so the first entry that does
    // not end now ends later, like all behind it.
    if (head->link_.value_ != now) break;
    Task* task = head->owner_;
    k.delayed_.remove_locked(head);
    switch_due |= make_ready_locked(task);
  }
  if (configUSE_PREEMPTION && configUSE_TIME_SLICING &&
      k.ready_[k.current_->priority_].count() > 1) {
    switch_due = true;
  }
#if configUSE_TICK_HOOK
  vApplicationTickHook();
#endif
  return switch_due;
}

// The SysTick work once the scheduler has started: the tick, or a count of it under the lock.
inline void tick_from_isr() {
  Kernel& k = kernel_state;
  if (k.gate_ != Kernel::kStarted) {
    ++k.pended_ticks_;
    return;
  }
  if (tick_locked()) port::request_switch();
}

}  // namespace kernel
