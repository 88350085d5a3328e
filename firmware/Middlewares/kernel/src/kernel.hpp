// The scheduler: kernel state, task creation, blocking, the tick and the scheduler lock.
//
// Contexts and locking. Kernel state changes in three places only: thread-mode code holding the
// kernel lock, the SysTick handler and the PendSV handler. SysTick and PendSV run at the lowest
// priority, so they never interrupt each other; no other handler changes kernel state (the CMSIS
// layer refuses such calls from handlers), so the two need no mask of their own. Thread mode takes
// the kernel lock in one of two ways:
//  - a critical section (PRIMASK) for a few instructions: keeps both handlers out;
//  - the scheduler lock for longer work (blocking, task set-up, heap walks, enumeration): ticks
//    arriving meanwhile are only counted and are replayed as the lock is released, and nothing
//    requests a switch, so neither handler touches the lists while interrupts stay open.
// `_locked` functions run in one of these places.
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
  Task* current_;    // running task; before start, the task that will run first
  List* top_ready_;  // no ready list above this one holds a task
  volatile TickType_t tick_;
  std::uint32_t gate_;
  std::uint32_t pended_ticks_;  // ticks that arrived under the scheduler lock
  std::uint32_t task_count_;
  std::uint32_t next_number_;
  std::uint32_t yield_pending_;  // a switch became due under the scheduler lock
  // Kept near the front so the tick reaches them with short offsets.
  List delayed_;  // ordered by wake-up tick
  List blocked_;  // waiting without time-out
  std::uint32_t initialised_;
  List ready_[configMAX_PRIORITIES];
  Task* created_;  // newest task; Task::next_created_ links the rest (read by debuggers)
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

inline bool started() {
  return (kernel_state.gate_ & Kernel::kStarted) != 0;
}
inline bool running_unlocked() {
  return kernel_state.gate_ == Kernel::kStarted;
}

// Up to `max` tasks, highest ready priority first, then delayed and blocked ones. Thread mode.
std::uint32_t enumerate(Task** out, std::uint32_t max);

// Stack bytes never touched since creation (the 0xA5 fill still in place), from the bottom up.
std::uint32_t stack_unused_bytes(const Task* task);

// Makes a task ready; true if it should preempt the running one.
inline bool make_ready_locked(Task* task) {
  Kernel& k = kernel_state;
  configASSERT(!task->state_item_.linked() && task->priority_ < configMAX_PRIORITIES);
  List* list = &k.ready_[task->priority_];
  list->insert_end_locked(&task->state_item_);
  if (list > k.top_ready_) k.top_ready_ = list;
  return configUSE_PREEMPTION && task->priority_ >= k.current_->priority_;
}

// Readies the tasks whose delay ends at `now` and tells whether a switch is due: a woken task of
// at least the running priority, or equal-priority peers of the running task waiting for their
// turn (time slicing). Called after the tick count became `now`.
bool wake_and_slice_locked(TickType_t now);
// The same, requesting the switch. SysTick context.
void wake_and_slice_from_isr(TickType_t now);
extern "C" void kernel_tick_wake_from_isr(TickType_t now);  // for SysTick_Handler's assembly

// One kernel tick. Scheduler started and not locked.
inline bool tick_locked() {
  const TickType_t now = kernel_state.tick_ + 1;
  kernel_state.tick_ = now;
  return wake_and_slice_locked(now);
}

// The SysTick work once the scheduler has started: the tick, or a count of it under the lock.
// Most ticks wake nobody and find the running task alone at its priority: they end after the
// two checks here.
// Ticks before the start (SysTick is off then, but it can be pended by hand) are ignored.
[[gnu::always_inline]] inline void tick_from_isr() {
  Kernel& k = kernel_state;
  if (k.gate_ != Kernel::kStarted) {
    if (started()) ++k.pended_ticks_;
    return;
  }
  const TickType_t now = k.tick_ + 1;
  k.tick_ = now;
  // An empty list yields its sentinel, whose value may equal `now`: the slow path sorts it out.
  // The running task's state item is in its ready list (or, with a switch already pending, in
  // the list it is blocking on): more than one entry there is a turn to hand over.
  if (k.delayed_.head()->link_.value_ == now || k.current_->state_item_.list_->count() > 1 ||
      configUSE_TICK_HOOK) {
    wake_and_slice_from_isr(now);
  }
}

}  // namespace kernel
