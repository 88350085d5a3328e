// CMSIS-RTOS2 layer: kernel state, thread creation with its parameter checks, delays and the
// queries, over the C++ kernel; plus SysTick_Handler and the static memory of the kernel's own
// tasks. Calls from a handler fail without touching the kernel.
#include <cstdint>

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
// Reading CTRL clears COUNTFLAG. The kernel tick runs only once the scheduler has started
// (tick_from_isr checks; SysTick is off before, but can be pended by hand).
void SysTick_Handler(void) {
  (void)SysTick->CTRL;
  kernel::tick_from_isr();
}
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
