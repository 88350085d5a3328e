// The scheduler: task creation and its order rules, blocking and waking, the scheduler lock, the
// idle task and the start. Contexts and locking are described in kernel.hpp.
#include "kernel.hpp"

#include <cstddef>
#include <cstring>

#include "../port/armv6m/offsets.h"
#include "timers.hpp"

extern "C" {
kernel::Kernel kernel_state;
}

namespace kernel {

static_assert(offsetof(Kernel, current_) == KERNEL_CURRENT);
static_assert(offsetof(Kernel, top_ready_) == KERNEL_TOP_READY);
static_assert(offsetof(Kernel, tick_) == KERNEL_TICK);
static_assert(offsetof(Kernel, gate_) == KERNEL_GATE);
static_assert(offsetof(Kernel, pended_ticks_) == KERNEL_PENDED_TICKS);
static_assert(offsetof(Kernel, delayed_) + offsetof(List, end_) + offsetof(Link, next_) ==
              KERNEL_DELAYED_HEAD);
static_assert(offsetof(Task, state_item_) + offsetof(ListItem, list_) == TASK_STATE_LIST);
static_assert(offsetof(List, count_) == LIST_COUNT);
static_assert(offsetof(List, cursor_) == LIST_CURSOR);
static_assert(offsetof(List, end_) == 0);
static_assert(sizeof(List) == LIST_SIZE);
static_assert(offsetof(Link, next_) == LINK_NEXT);
static_assert(offsetof(ListItem, link_) == 0);
static_assert(offsetof(ListItem, owner_) == ITEM_OWNER);
static_assert(offsetof(Task, top_of_stack_) == TASK_TOP_OF_STACK);
static_assert(sizeof(kernel_state.ready_) == 1120, "56 ready lists of 20 bytes");

// The layout debuggers need to find the tasks, in flash: tools read this instead of knowing the
// records. A task is in the state its state item's list says: the running one, a ready list, the
// delay list or the blocked list. A switched-out task's saved stack pointer points at its frame,
// whose word i holds register frame_registers[i] (0-12 r0-r12, 14 lr, 15 pc, 16 xPSR); the stack
// pointer before the switch is just above the frame (plus 4 when bit 9 of the saved xPSR is set).
}  // namespace kernel

using kernel::List;
using kernel::ListItem;
using kernel::Task;
extern "C" {
[[gnu::used,
  gnu::section(".rodata.kernel_debug_table")]] const KernelDebugTable kernel_debug_table = {
    .magic = KERNEL_DEBUG_MAGIC,
    .version = 1,
    .size = sizeof(KernelDebugTable),
    .task_chain = &kernel_state.created_,
    .current_task = &kernel_state.current_,
    .gate = &kernel_state.gate_,
    .ready_lists = &kernel_state.ready_[0],
    .delayed_list = &kernel_state.delayed_,
    .blocked_list = &kernel_state.blocked_,
    .ready_count = configMAX_PRIORITIES,
    .list_size = sizeof(List),
    .task_name = offsetof(Task, name_),
    .task_name_size = configMAX_TASK_NAME_LEN,
    .task_saved_sp = offsetof(Task, top_of_stack_),
    .task_stack_low = offsetof(Task, stack_),
    .task_stack_high = offsetof(Task, stack_end_),
    .task_state_list = offsetof(Task, state_item_) + offsetof(ListItem, list_),
    .task_next = offsetof(Task, next_created_),
    .task_number = offsetof(Task, number_),
    .task_priority = offsetof(Task, priority_),
    .frame_words = 16,
    .frame_registers = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 12, 14, 15, 16},
};
}

static_assert(sizeof(KernelDebugTable) == 64 && offsetof(KernelDebugTable, task_name) == 36 &&
                  offsetof(KernelDebugTable, frame_registers) == 46,
              "debuggers read the table at these offsets (version 1)");

namespace kernel {

namespace {

constexpr std::uint8_t kStackFill = 0xA5;

[[noreturn]] void idle_task(void*) {
  for (;;) {
    // Another task of the idle priority gets the processor at once rather than at the next tick.
    if (configIDLE_SHOULD_YIELD && kernel_state.ready_[0].count() > 1) port::yield();
#if configUSE_IDLE_HOOK
    vApplicationIdleHook();
#endif
  }
}

}  // namespace

void initialise() {
  Kernel& k = kernel_state;
  if (k.initialised_) return;
  for (List& list : k.ready_) list.init_locked();
  k.delayed_.init_locked();
  k.blocked_.init_locked();
  k.top_ready_ = &k.ready_[0];
  k.initialised_ = 1;
}

// One body: split in two by the optimiser, the argument check and the rest would each carry
// their own prologue and epilogue.
[[gnu::noipa]] Task* create_task(const TaskParams& params) {
  configASSERT(params.entry != nullptr && params.priority < configMAX_PRIORITIES);
  Kernel& k = kernel_state;
  initialise();
  SchedulerLock lock;

  Task* task = params.task;
  StackType_t* stack = params.stack;
  const bool is_static = task != nullptr;
  if (!is_static) {
    // Stack first, control block second: the heap budget counts on this order.
    stack = static_cast<StackType_t*>(pvPortMalloc(params.stack_words * sizeof(StackType_t)));
    if (stack == nullptr) return nullptr;
    task = static_cast<Task*>(pvPortMalloc(sizeof(Task)));
    if (task == nullptr) {
      vPortFree(stack);
      return nullptr;
    }
  }

  std::memset(task, 0, sizeof(Task));
  std::memset(stack, kStackFill, params.stack_words * sizeof(StackType_t));
  if (params.name != nullptr) {
    for (std::size_t i = 0; i + 1 < sizeof(task->name_) && params.name[i] != '\0'; ++i) {
      task->name_[i] = params.name[i];
    }
  }
  task->priority_ = params.priority;
  task->stack_ = stack;
  task->stack_end_ = stack + params.stack_words;
  task->static_ = is_static ? 1 : 0;
  task->state_item_.owner_ = task;
  task->event_item_.owner_ = task;
  // Full-descending stack, 8-byte aligned at the top as exception entry expects.
  const auto top =
      reinterpret_cast<std::uintptr_t>(stack + params.stack_words) & ~std::uintptr_t{7};
  task->top_of_stack_ =
      port::init_frame(reinterpret_cast<StackType_t*>(top), params.entry, params.argument);

  // Still under the scheduler lock: the ready lists are safe from the tick and from PendSV.
  task->number_ = ++k.next_number_;
  task->next_created_ = k.created_;
  k.created_ = task;
  ++k.task_count_;
  if (!started()) {
    if (k.current_ == nullptr || task->priority_ >= k.current_->priority_) k.current_ = task;
  } else if (task->priority_ > k.current_->priority_) {
    k.yield_pending_ = 1;  // switched to as the lock is released
  }
  (void)make_ready_locked(task);
  return task;
}

[[noreturn]] void start() {
  Kernel& k = kernel_state;
  StaticTask_t* tcb = nullptr;
  StackType_t* stack = nullptr;
  std::uint32_t depth = 0;
  vApplicationGetIdleTaskMemory(&tcb, &stack, &depth);
  Task* idle =
      create_task({idle_task, nullptr, "IDLE", 0, depth, stack, reinterpret_cast<Task*>(tcb)});
  configASSERT(idle != nullptr);
#if configUSE_TIMERS
  timers::start_service();
#endif

  __disable_irq();
  k.tick_ = configINITIAL_TICK_COUNT;
  configASSERT(k.gate_ == 0);
  k.gate_ = Kernel::kStarted;
  port::start_scheduler();
}

void delay(TickType_t ticks) {
  Kernel& k = kernel_state;
  configASSERT(ticks != 0 && running_unlocked());
  // Under the scheduler lock rather than a critical section: the lists are safe from the tick
  // (it is only counted meanwhile), and interrupts stay open while the delay list is walked.
  suspend_all();
  Task* self = k.current_;
  const TickType_t now = k.tick_;
  self->state_item_.list_->remove_locked(&self->state_item_);
  self->state_item_.link_.value_ = now + ticks;
  k.delayed_.insert_by_wake_locked(&self->state_item_, now);
  k.yield_pending_ = 1;
  resume_all();  // switches away as it ends
}

void yield() {
  configASSERT(running_unlocked());
  port::yield();
}

void block_locked(List& wait_list) {
  Kernel& k = kernel_state;
  configASSERT(running_unlocked());
  Task* self = k.current_;
  self->state_item_.list_->remove_locked(&self->state_item_);
  k.blocked_.insert_end_locked(&self->state_item_);
  // Highest priority first: smaller keys come first.
  self->event_item_.link_.value_ = configMAX_PRIORITIES - self->priority_;
  wait_list.insert_ordered_locked(&self->event_item_);
  port::request_switch();
}

bool wake_first_locked(List& wait_list) {
  if (wait_list.empty()) return false;
  Task* task = wait_list.head()->owner_;
  wait_list.remove_locked(&task->event_item_);
  task->state_item_.list_->remove_locked(&task->state_item_);
  (void)make_ready_locked(task);
  return started() && task->priority_ > kernel_state.current_->priority_;
}

bool wake_and_slice_locked(TickType_t now) {
  Kernel& k = kernel_state;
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

void wake_and_slice_from_isr(TickType_t now) {
  if (wake_and_slice_locked(now)) port::request_switch();
}

extern "C" void kernel_tick_wake_from_isr(TickType_t now) {
  wake_and_slice_from_isr(now);
}

void suspend_all() {
  kernel_state.gate_ += Kernel::kLockStep;
}

void resume_all() {
  Kernel& k = kernel_state;
  port::CriticalSection cs;
  configASSERT(k.gate_ >= Kernel::kLockStep);
  k.gate_ -= Kernel::kLockStep;
  if (k.gate_ != Kernel::kStarted) return;  // still locked, or not started yet
  for (; k.pended_ticks_ != 0; --k.pended_ticks_) {
    if (tick_locked()) k.yield_pending_ = 1;
  }
  if (k.yield_pending_ != 0) {
    k.yield_pending_ = 0;
    port::request_switch();  // taken as the critical section ends
  }
}

std::uint32_t enumerate(Task** out, std::uint32_t max) {
  Kernel& k = kernel_state;
  SchedulerLock lock;
  std::uint32_t n = 0;
  auto take = [&](const List& list) {
    for (const Link* l = list.end()->next_; l != list.end() && n < max; l = l->next_) {
      out[n++] = ListItem::from(const_cast<Link*>(l))->owner_;
    }
  };
  for (std::uint32_t p = configMAX_PRIORITIES; p-- > 0;) take(k.ready_[p]);
  take(k.delayed_);
  take(k.blocked_);
  return n;
}

std::uint32_t stack_unused_bytes(const Task* task) {
  const auto* byte = reinterpret_cast<const std::uint8_t*>(task->stack_);
  std::uint32_t n = 0;
  while (byte[n] == kStackFill) ++n;
  return n;
}

}  // namespace kernel

extern "C" {

BaseType_t xTaskGetSchedulerState(void) {
  if (!kernel::started()) return taskSCHEDULER_NOT_STARTED;
  return kernel::running_unlocked() ? taskSCHEDULER_RUNNING : taskSCHEDULER_SUSPENDED;
}

TickType_t xTaskGetTickCount(void) {
  return kernel_state.tick_;
}

void xPortSysTickHandler(void) {
  kernel::tick_from_isr();
}

}  // extern "C"
