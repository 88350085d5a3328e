// The Cortex-M0+ port as the kernel sees it: calling context, the critical section on PRIMASK with
// its nesting count, the context-switch request, the initial frame of a task and the start of the
// scheduler. ARMv6-M has no BASEPRI, so a critical section masks every interrupt.
#pragma once

#include <cstdint>

#include "nivara_kernel.h"
#include "stm32g0xx.h"

// Critical-section depth. It starts at 0xAAAAAAAA so that a critical section entered before the
// scheduler starts (the first thread creation) leaves interrupts masked when it ends; the port sets
// it to 0 just before the first task runs with interrupts unmasked.
extern "C" UBaseType_t uxCriticalNesting;

namespace kernel::port {

inline bool in_handler() {
  return __get_IPSR() != 0;
}

// The depth changes only with interrupts masked: a switch between the two would hand the count of
// one task to another.
[[gnu::always_inline]] inline void enter_critical() {
  __disable_irq();
  ++uxCriticalNesting;
}

[[gnu::always_inline]] inline void exit_critical() {
  configASSERT(uxCriticalNesting != 0);
  if (--uxCriticalNesting == 0) __enable_irq();
}

class CriticalSection {
 public:
  [[gnu::always_inline]] CriticalSection() { enter_critical(); }
  [[gnu::always_inline]] ~CriticalSection() { exit_critical(); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
};

// Pends PendSV. Inside a critical section the switch happens as the section ends, before the
// caller's next instruction; that is where blocking calls want it, so that no tick can slip in
// between and turn the request into a second, stale switch.
inline void request_switch() {
  SCB->ICSR = SCB_ICSR_PENDSVSET_Msk;
}

// Switches now, from thread mode with interrupts unmasked.
inline void yield() {
  request_switch();
  __DSB();
  __ISB();
}

// Lays out the frame the first switch into a new task pops: `top` is one past the highest stack
// word; returns the task's saved stack pointer.
StackType_t* init_frame(StackType_t* top, void (*entry)(void*), void* argument);

// Sets the PendSV and SysTick priorities, starts SysTick, clears the critical depth and enters the
// current task on the process stack. Interrupts must be masked.
[[noreturn]] void start_scheduler();

}  // namespace kernel::port
