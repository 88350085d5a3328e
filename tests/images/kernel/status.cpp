// Results of the CMSIS-RTOS2 calls in every state and context, the heap budget of thread creation,
// and the interrupt masking from the first thread creation to the first task. The result slots
// are named in status_slots.hpp, which the host test reads too.
#include "probe.hpp"
#include "status_slots.hpp"

namespace {

using namespace status_slot;

constexpr std::uint32_t kStackBytes = 512;

volatile std::uint32_t irq_runs;
volatile std::uint32_t body_started;
bool first_irq_run = true;

alignas(8) StackType_t static_stack[128];
StaticTask_t static_tcb;
alignas(8) StackType_t urgent_stack[64];
StaticTask_t urgent_tcb;

void idle_body(void*) {
  for (;;) osDelay(1000);
}

// Stack use that shows in the high-water mark: `kBytes` below the caller's frame, plus the same
// small frame for every size.
template <unsigned kBytes>
[[gnu::noinline]] void use_stack() {
  volatile std::uint8_t buffer[kBytes];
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
  probe::result(kStackSpaceAfter128, osThreadGetStackSpace(osThreadGetId()));
  use_stack<320>();
  probe::result(kStackSpaceAfter320, osThreadGetStackSpace(osThreadGetId()));
  // A thread above the creator's priority runs before osThreadNew returns.
  osThreadAttr_t urgent = {};
  urgent.name = "urgent";
  urgent.cb_mem = &urgent_tcb;
  urgent.cb_size = sizeof(urgent_tcb);
  urgent.stack_mem = urgent_stack;
  urgent.stack_size = sizeof(urgent_stack);
  urgent.priority = osPriorityHigh;
  probe::result(kUrgentThreadId, osThreadNew(urgent_body, nullptr, &urgent));
  probe::emit('f');
  probe::result(kStateInTask, osKernelGetState());
  probe::result(kStartInTask, static_cast<std::uint32_t>(osKernelStart()));
  probe::result(kInitInTask, static_cast<std::uint32_t>(osKernelInitialize()));
  probe::result(kDelay0InTask, static_cast<std::uint32_t>(osDelay(0)));
  probe::result(kPrimaskInTask, __get_PRIMASK());
  probe::result(kControlInTask, __get_CONTROL());
  probe::result(kSysTickLoad, SysTick->LOAD);
  // A later clock change does not re-time the tick.
  SystemCoreClock = 16000000;
  osDelay(3);
  probe::result(kSysTickLoadAfterClockChange, SysTick->LOAD);
  probe::result(kTickCountInTask, osKernelGetTickCount());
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
  const bool first = first_irq_run;
  irq_runs = irq_runs + 1;
  probe::emit('I');
  if (first) {
    osThreadAttr_t attr = attributes(osPriorityNormal);
    probe::result(kHandlerInit, static_cast<std::uint32_t>(osKernelInitialize()));
    probe::result(kHandlerStart, static_cast<std::uint32_t>(osKernelStart()));
    probe::result(kHandlerDelay1, static_cast<std::uint32_t>(osDelay(1)));
    probe::result(kHandlerDelay0, static_cast<std::uint32_t>(osDelay(0)));
    probe::result(kHandlerThreadNew, as_word(osThreadNew(idle_body, nullptr, &attr)));
    probe::result(kHandlerThreadCount, osThreadGetCount());
    osThreadId_t ids[4];
    probe::result(kHandlerEnumerate, osThreadEnumerate(ids, 4));
    probe::result(kHandlerState, osKernelGetState());
    probe::result(kHandlerHeap, xPortGetFreeHeapSize());
  } else {
    // Second run: taken once the first task has been entered.
    probe::result(kStateInSecondIrq, osKernelGetState());
    probe::result(kBodyStartedAtSecondIrq, body_started);
  }
}

int main() {
  NVIC_EnableIRQ(TIM7_IRQn);

  probe::result(kStateAtReset, osKernelGetState());
  probe::result(kStartBeforeInit, static_cast<std::uint32_t>(osKernelStart()));
  probe::result(kDelay1BeforeInit, static_cast<std::uint32_t>(osDelay(1)));
  probe::result(kDelay0BeforeInit, static_cast<std::uint32_t>(osDelay(0)));

  NVIC_SetPendingIRQ(TIM7_IRQn);  // handler runs at once: interrupts are open
  first_irq_run = false;

  probe::result(kFirstInit, static_cast<std::uint32_t>(osKernelInitialize()));
  probe::result(kSecondInit, static_cast<std::uint32_t>(osKernelInitialize()));
  probe::result(kStateAfterInit, osKernelGetState());
  probe::result(kHeapAfterInit, xPortGetFreeHeapSize());

  // Creation refused: nothing allocated, interrupts still open.
  osThreadAttr_t attr = attributes(osPriorityNormal);
  probe::result(kRefusals + 0, as_word(osThreadNew(nullptr, nullptr, &attr)));
  attr.priority = static_cast<osPriority_t>(osPriorityISR + 1);
  probe::result(kRefusals + 1, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr.priority = osPriorityISR;
  probe::result(kRefusals + 2, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr.priority = osPriorityError;
  probe::result(kRefusals + 3, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr = attributes(osPriorityNormal);
  attr.attr_bits = osThreadJoinable;
  probe::result(kRefusals + 4, as_word(osThreadNew(idle_body, nullptr, &attr)));
  attr = attributes(osPriorityNormal);
  attr.cb_mem = &static_tcb;
  attr.cb_size = sizeof(static_tcb);
  probe::result(kRefusals + 5, as_word(osThreadNew(idle_body, nullptr, &attr)));  // no stack memory
  attr.stack_mem = static_stack;
  attr.stack_size = sizeof(static_stack);
  attr.cb_size = sizeof(static_tcb) - 4;
  probe::result(kRefusals + 6,
                as_word(osThreadNew(idle_body, nullptr, &attr)));  // control block too small
  attr = attributes(osPriorityNormal);
  attr.stack_size = 32;
  probe::result(kRefusals + 7,
                as_word(osThreadNew(idle_body, nullptr, &attr)));  // cannot hold a frame
  probe::result(kHeapAfterRefusals, xPortGetFreeHeapSize());
  probe::result(kPrimaskAfterRefusals, __get_PRIMASK());

  // Three threads of 512-byte stacks from the heap; the last created runs first.
  osThreadId_t workers[3];
  attr = attributes(osPriorityNormal);
  workers[0] = osThreadNew(idle_body, nullptr, &attr);
  probe::result(kPrimaskAfterFirstCreate, __get_PRIMASK());
  // Pended now, the handler must wait for the first task.
  NVIC_SetPendingIRQ(TIM7_IRQn);
  probe::result(kIrqRunsAfterPend, irq_runs);
  workers[1] = osThreadNew(idle_body, nullptr, &attr);
  attr.name = "first";
  workers[2] = osThreadNew(first_body, nullptr, &attr);
  probe::result(kHeapAfterThree, xPortGetFreeHeapSize());
  probe::result(kHeapMinAfterThree, xPortGetMinimumEverFreeHeapSize());
  for (int i = 0; i < 3; ++i)
    probe::result(kWorkerStackSpace + i, osThreadGetStackSpace(workers[i]));

  // A fourth fits, a fifth does not (its stack would, its control block not).
  attr = attributes(osPriorityLow);
  probe::result(kFourthThread, as_word(osThreadNew(idle_body, nullptr, &attr)));
  probe::result(kHeapAfterFourth, xPortGetFreeHeapSize());
  probe::result(kFifthThread, as_word(osThreadNew(idle_body, nullptr, &attr)));
  probe::result(kHeapAfterFifth, xPortGetFreeHeapSize());
  probe::result(kHeapMinAfterFifth, xPortGetMinimumEverFreeHeapSize());

  // A static thread: its id is the control block supplied, its stack filled before the start.
  attr = attributes(osPriorityLow);
  attr.name = "a-name-longer-than-fifteen";
  attr.cb_mem = &static_tcb;
  attr.cb_size = sizeof(static_tcb);
  attr.stack_mem = static_stack;
  attr.stack_size = sizeof(static_stack);
  const osThreadId_t static_id = osThreadNew(idle_body, nullptr, &attr);
  probe::result(kStaticThreadId, as_word(static_id));
  probe::result(kStaticThreadName, osThreadGetName(static_id));
  probe::result(kIrqRunsAtEndOfMain, irq_runs);

  // Priorities the start must override: SVCall back to 0, PendSV and SysTick to the lowest.
  NVIC_SetPriority(SVC_IRQn, 2);
  NVIC_SetPriority(PendSV_IRQn, 1);
  SystemCoreClock = 64000000;
  kt_phase = 1;
  osKernelStart();
  for (;;) {
  }
}
