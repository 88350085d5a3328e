// CMSIS-RTOS2 layer: kernel state, thread creation with its parameter checks, delays and the
// queries, over the C++ kernel; plus SysTick_Handler and the static memory of the kernel's own
// tasks. Calls from a handler fail without touching the kernel.
#include <cstdint>

#include "../port/armv6m/offsets.h"
#include "cmsis_os2.h"
#include "kernel.hpp"
#include "nivara_kernel.h"

namespace {

osKernelState_t kernel_state_os2 = osKernelInactive;

// A stack must at least hold the frame of the first switch (16 words) after the top is aligned.
constexpr std::uint32_t kMinimumStackWords = 17;

bool word_aligned(const void* p) {
  return (reinterpret_cast<std::uintptr_t>(p) & 3u) == 0;
}

}  // namespace

extern "C" {

osStatus_t osKernelInitialize(void) {
  if (kernel::port::in_handler()) return osErrorISR;
  if (kernel_state_os2 != osKernelInactive) return osError;
  kernel::initialise();
  kernel_state_os2 = osKernelReady;
  return osOK;
}

osKernelState_t osKernelGetState(void) {
  return kernel_state_os2;
}

osStatus_t osKernelStart(void) {
  if (kernel::port::in_handler()) return osErrorISR;
  if (kernel_state_os2 != osKernelReady) return osError;
  NVIC_SetPriority(SVC_IRQn, 0U);
  kernel_state_os2 = osKernelRunning;
  kernel::start();
}

uint32_t osKernelGetTickCount(void) {
  return kernel_state.tick_;
}

uint32_t osKernelGetTickFreq(void) {
  return configTICK_RATE_HZ;
}

osThreadId_t osThreadNew(osThreadFunc_t func, void* argument, const osThreadAttr_t* attr) {
  if (kernel::port::in_handler() || func == nullptr) return nullptr;

  kernel::TaskParams params{func,    argument, nullptr, osPriorityNormal, configMINIMAL_STACK_SIZE,
                            nullptr, nullptr};
  if (attr != nullptr) {
    std::int32_t priority = attr->priority;
    if (priority == osPriorityNone) priority = osPriorityNormal;
    // osPriorityISR itself would be kernel priority 56, past the highest list (55): refused too.
    if (priority < osPriorityIdle || priority >= configMAX_PRIORITIES) return nullptr;
    if ((attr->attr_bits & osThreadJoinable) != 0) return nullptr;
    if (attr->stack_size != 0) params.stack_words = attr->stack_size / sizeof(StackType_t);
    params.name = attr->name;
    params.priority = static_cast<std::uint32_t>(priority);

    if (attr->cb_mem != nullptr && attr->cb_size >= sizeof(StaticTask_t) &&
        attr->stack_mem != nullptr && attr->stack_size > 0) {
      if (!word_aligned(attr->cb_mem) || !word_aligned(attr->stack_mem)) return nullptr;
      params.task = static_cast<kernel::Task*>(attr->cb_mem);
      params.stack = static_cast<StackType_t*>(attr->stack_mem);
    } else if (attr->cb_mem != nullptr || attr->cb_size != 0 || attr->stack_mem != nullptr) {
      return nullptr;  // half-supplied or too small memory
    }
  }
  if (params.stack_words < kMinimumStackWords) return nullptr;
  if (!configSUPPORT_DYNAMIC_ALLOCATION && params.task == nullptr) return nullptr;
  return kernel::create_task(params);
}

const char* osThreadGetName(osThreadId_t thread_id) {
  return thread_id == nullptr ? nullptr : thread_id->name_;
}

osThreadId_t osThreadGetId(void) {
  return kernel::started() ? kernel_state.current_ : nullptr;
}

uint32_t osThreadGetStackSpace(osThreadId_t thread_id) {
  if (kernel::port::in_handler() || thread_id == nullptr) return 0;
  return kernel::stack_unused_bytes(thread_id);
}

uint32_t osThreadGetCount(void) {
  if (kernel::port::in_handler()) return 0;
  return kernel_state.task_count_;
}

uint32_t osThreadEnumerate(osThreadId_t* thread_array, uint32_t array_items) {
  if (kernel::port::in_handler() || thread_array == nullptr || array_items == 0) return 0;
  return kernel::enumerate(thread_array, array_items);
}

osStatus_t osThreadYield(void) {
  if (kernel::port::in_handler()) return osErrorISR;
  if (!kernel::running_unlocked()) return osError;
  kernel::yield();
  return osOK;
}

osStatus_t osDelay(uint32_t ticks) {
  if (kernel::port::in_handler()) return osErrorISR;
  if (ticks == 0) return osOK;
  // Before the start there is no task to block (main is not one); under the lock none may block.
  if (!kernel::running_unlocked()) return osError;
  kernel::delay(ticks);
  return osOK;
}

#if USE_CUSTOM_SYSTICK_HANDLER_IMPLEMENTATION == 0
#if configUSE_TICK_HOOK == 0
#define OS2_STR2(x) #x
#define OS2_STR(x) OS2_STR2(x)
// Reading CTRL clears COUNTFLAG; then, once the scheduler has started, the kernel tick. This is
// kernel::tick_from_isr written out, so that the common tick (nobody wakes, the running thread
// alone at its priority) returns without a call or a push; the rest goes on in C++ with r0 = now.
[[gnu::naked]] void SysTick_Handler(void) {
  __asm volatile(
      "  .syntax unified\n"
      "  ldr   r0, =0xE000E010\n"
      "  ldr   r0, [r0]\n"  // (void)SysTick->CTRL
      "  ldr   r3, =kernel_state\n"
      "  ldr   r1, [r3, #" OS2_STR(KERNEL_GATE) "]\n"
      "  cmp   r1, #1\n"  // gate_ == kStarted: running, not locked
      "  bne   2f\n"
      "  ldr   r0, [r3, #" OS2_STR(KERNEL_TICK) "]\n"
      "  adds  r0, #1\n"
      "  str   r0, [r3, #" OS2_STR(KERNEL_TICK) "]\n"  // now = ++tick_
      "  ldr   r1, [r3, #" OS2_STR(KERNEL_DELAYED_HEAD) "]\n"
      "  ldr   r1, [r1]\n"
      "  cmp   r0, r1\n"  // delayed_.head()->link_.value_ == now: someone may wake
      "  beq   1f\n"
      "  ldr   r1, [r3, #" OS2_STR(KERNEL_CURRENT) "]\n"
      "  ldr   r1, [r1, #" OS2_STR(TASK_STATE_LIST) "]\n"
      "  ldr   r1, [r1, #" OS2_STR(LIST_COUNT) "]\n"
      "  cmp   r1, #1\n"  // current_->state_item_.list_->count() > 1: a turn to hand over
      "  bhi   1f\n"
      "  bx    lr\n"
      "1:\n"
      "  ldr   r1, =kernel_tick_wake_from_isr\n"
      "  bx    r1\n"  // tail call; it returns from the exception
      "2:\n"
      "  lsrs  r1, r1, #1\n"
      "  bcc   3f\n"  // not started: no kernel tick
      "  ldr   r1, [r3, #" OS2_STR(KERNEL_PENDED_TICKS) "]\n"
      "  adds  r1, #1\n"
      "  str   r1, [r3, #" OS2_STR(KERNEL_PENDED_TICKS) "]\n"  // locked: replayed by resume_all
      "3:\n"
      "  bx    lr\n"
      "  .ltorg\n");
}
#else
void SysTick_Handler(void) {
  (void)SysTick->CTRL;
  kernel::tick_from_isr();
}
#endif
#endif

// Static memory of the kernel's own tasks; an application may supply its own.
__attribute__((weak)) void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack,
                                                         uint32_t* depth) {
  static StaticTask_t idle_tcb;
  static StackType_t idle_stack[configMINIMAL_STACK_SIZE];
  *tcb = &idle_tcb;
  *stack = idle_stack;
  *depth = configMINIMAL_STACK_SIZE;
}

__attribute__((weak)) void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack,
                                                          uint32_t* depth) {
  static StaticTask_t timer_tcb;
  static StackType_t timer_stack[configTIMER_TASK_STACK_DEPTH];
  *tcb = &timer_tcb;
  *stack = timer_stack;
  *depth = configTIMER_TASK_STACK_DEPTH;
}

}  // extern "C"
