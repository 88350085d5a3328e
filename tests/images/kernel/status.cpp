// Results of the CMSIS-RTOS2 calls in every state and context, the heap budget of thread creation,
// and the interrupt masking from the first thread creation to the first task. Result slots:
//   0-9    main before osKernelInitialize, and osKernelInitialize itself
//   10-19  osThreadNew argument checks
//   20-29  the TIM7 handler, first run (before the kernel is initialised... see below)
//   30-39  heap figures and the fourth and fifth thread
//   40-49  interrupt masking before the start
//   50-63  the first task
#include "probe.hpp"

namespace {

constexpr std::uint32_t kStackBytes = 512;

volatile std::uint32_t irq_runs;
volatile std::uint32_t body_started;
std::uint32_t handler_base = 20;

alignas(8) StackType_t static_stack[128];
StaticTask_t static_tcb;
alignas(8) StackType_t urgent_stack[64];
StaticTask_t urgent_tcb;

void idle_body(void*) {
  for (;;) osDelay(1000);
}

// Stack use that shows in the high-water mark: `bytes` below the caller's frame, plus the same
// small frame for every size.
template <unsigned bytes>
[[gnu::noinline]] void use_stack() {
  volatile std::uint8_t buffer[bytes];
  for (auto& b : buffer) b = 0;
}

void urgent_body(void*) {
  probe::emit('P');
  for (;;) osDelay(1000);
}

void first_body(void*) {
  body_started = 1;
  probe::emit('F');
  // Deeper and deeper: each measurement sees the call just made.
  use_stack<128>();
  probe::result(56, osThreadGetStackSpace(osThreadGetId()));
  use_stack<320>();
  probe::result(57, osThreadGetStackSpace(osThreadGetId()));
  // A thread above the creator's priority runs before osThreadNew returns.
  osThreadAttr_t urgent = {};
  urgent.name = "urgent";
  urgent.cb_mem = &urgent_tcb;
  urgent.cb_size = sizeof(urgent_tcb);
  urgent.stack_mem = urgent_stack;
  urgent.stack_size = sizeof(urgent_stack);
  urgent.priority = osPriorityHigh;
  probe::result(61, osThreadNew(urgent_body, nullptr, &urgent));
  probe::emit('f');
  probe::result(50, osKernelGetState());
  probe::result(51, static_cast<std::uint32_t>(osKernelStart()));
  probe::result(52, static_cast<std::uint32_t>(osKernelInitialize()));
  probe::result(53, static_cast<std::uint32_t>(osDelay(0)));
  probe::result(54, __get_PRIMASK());
  probe::result(55, __get_CONTROL());
  probe::result(58, SysTick->LOAD);
  // A later clock change does not re-time the tick.
  SystemCoreClock = 16000000;
  osDelay(3);
  probe::result(59, SysTick->LOAD);
  probe::result(60, osKernelGetTickCount());
  kt_phase = 3;
  for (;;) osDelay(1000);
}

osThreadAttr_t attributes(osPriority_t priority) {
  osThreadAttr_t attr = {};
  attr.name = "worker";
  attr.stack_size = kStackBytes;
  attr.priority = priority;
  return attr;
}

std::uint32_t as_word(osThreadId_t id) {
  return reinterpret_cast<std::uintptr_t>(id);
}

}  // namespace

extern "C" void TIM7_IRQHandler(void) {
  NVIC_ClearPendingIRQ(TIM7_IRQn);
  const std::uint32_t base = handler_base;
  irq_runs = irq_runs + 1;
  probe::emit('I');
  if (base == 20) {
    osThreadAttr_t attr = attributes(osPriorityNormal);
    probe::result(base + 0, static_cast<std::uint32_t>(osKernelInitialize()));
    probe::result(base + 1, static_cast<std::uint32_t>(osKernelStart()));
    probe::result(base + 2, static_cast<std::uint32_t>(osDelay(1)));
    probe::result(base + 3, static_cast<std::uint32_t>(osDelay(0)));
    probe::result(base + 4, as_word(osThreadNew(idle_body, nullptr, &attr)));
    probe::result(base + 5, osThreadGetCount());
    osThreadId_t ids[4];
    probe::result(base + 6, osThreadEnumerate(ids, 4));
    probe::result(base + 7, osKernelGetState());
    probe::result(base + 8, xPortGetFreeHeapSize());
  } else {
    // Second run: taken once the first task has been entered.
    probe::result(46, osKernelGetState());
    probe::result(47, body_started);
  }
}

int main() {
  NVIC_EnableIRQ(TIM7_IRQn);

  probe::result(0, osKernelGetState());
  probe::result(1, static_cast<std::uint32_t>(osKernelStart()));
  probe::result(2, static_cast<std::uint32_t>(osDelay(1)));
  probe::result(3, static_cast<std::uint32_t>(osDelay(0)));

  NVIC_SetPendingIRQ(TIM7_IRQn);  // handler runs at once: interrupts are open
  handler_base = 40;

  probe::result(4, static_cast<std::uint32_t>(osKernelInitialize()));
  probe::result(5, static_cast<std::uint32_t>(osKernelInitialize()));
  probe::result(6, osKernelGetState());
  probe::result(7, xPortGetFreeHeapSize());

  // Creation refused: nothing allocated, interrupts still open.
  osThreadAttr_t attr = attributes(osPriorityNormal);
  probe::result(10, as_word(osThreadNew(nullptr, nullptr, &attr)));
  attr.priority = static_cast<osPriority_t>(osPriorityISR + 1);
  probe::result(11, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr.priority = osPriorityISR;
  probe::result(12, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr.priority = osPriorityError;
  probe::result(13, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr = attributes(osPriorityNormal);
  attr.attr_bits = osThreadJoinable;
  probe::result(14, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr = attributes(osPriorityNormal);
  attr.cb_mem = &static_tcb;
  attr.cb_size = sizeof(static_tcb);
  probe::result(15, as_word(osThreadNew(idle_body, nullptr, &attr)));  // no stack memory
  attr.stack_mem = static_stack;
  attr.stack_size = sizeof(static_stack);
  attr.cb_size = sizeof(static_tcb) - 4;
  probe::result(16, as_word(osThreadNew(idle_body, nullptr, &attr)));  // control block too small
  attr = attributes(osPriorityNormal);
  attr.stack_size = 32;
  probe::result(17, as_word(osThreadNew(idle_body, nullptr, &attr)));  // cannot hold a frame
  probe::result(18, xPortGetFreeHeapSize());
  probe::result(40, __get_PRIMASK());

  // Three threads of 512-byte stacks from the heap; the last created runs first.
  osThreadId_t workers[3];
  attr = attributes(osPriorityNormal);
  workers[0] = osThreadNew(idle_body, nullptr, &attr);
  probe::result(41, __get_PRIMASK());
  // Pended now, the handler must wait for the first task.
  NVIC_SetPendingIRQ(TIM7_IRQn);
  probe::result(42, irq_runs);
  workers[1] = osThreadNew(idle_body, nullptr, &attr);
  attr.name = "first";
  workers[2] = osThreadNew(first_body, nullptr, &attr);
  probe::result(30, xPortGetFreeHeapSize());
  probe::result(31, xPortGetMinimumEverFreeHeapSize());
  for (int i = 0; i < 3; ++i) probe::result(33 + i, osThreadGetStackSpace(workers[i]));

  // A fourth fits, a fifth does not (its stack would, its control block not).
  attr = attributes(osPriorityLow);
  probe::result(36, as_word(osThreadNew(idle_body, nullptr, &attr)));
  probe::result(37, xPortGetFreeHeapSize());
  probe::result(38, as_word(osThreadNew(idle_body, nullptr, &attr)));
  probe::result(39, xPortGetFreeHeapSize());
  probe::result(32, xPortGetMinimumEverFreeHeapSize());

  // A static thread: its id is the control block supplied, its stack filled before the start.
  attr = attributes(osPriorityLow);
  attr.name = "a-name-longer-than-fifteen";
  attr.cb_mem = &static_tcb;
  attr.cb_size = sizeof(static_tcb);
  attr.stack_mem = static_stack;
  attr.stack_size = sizeof(static_stack);
  const osThreadId_t static_id = osThreadNew(idle_body, nullptr, &attr);
  probe::result(43, as_word(static_id));
  probe::result(44, osThreadGetName(static_id));
  probe::result(45, irq_runs);

  // Priorities the start must override: SVCall back to 0, PendSV and SysTick to the lowest.
  NVIC_SetPriority(SVC_IRQn, 2);
  NVIC_SetPriority(PendSV_IRQn, 1);
  SystemCoreClock = 64000000;
  kt_phase = 1;
  osKernelStart();
  for (;;) {
  }
}
