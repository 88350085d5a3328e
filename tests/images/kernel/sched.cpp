// Scheduling order: three spinning threads of equal priority and one below them. Each thread emits
// its letter whenever it finds that another thread ran since its own last token, so the tokens are
// the sequence of time slices. After 30 slices every thread blocks for good, one after the other,
// having queued a function call for the timer service task ("T"); then the idle task is left.
#include "probe.hpp"

namespace {

volatile char last_runner;
volatile bool stop_all;

void emit_pended(void*, std::uint32_t) {
  probe::emit('T');
}

// The first thread to run lists every task: ids in results 10.., their names in 20..
void list_tasks() {
  osThreadId_t ids[8] = {};
  const std::uint32_t n = osThreadEnumerate(ids, 8);
  probe::result(8, n);
  probe::result(9, osThreadGetCount());
  for (std::uint32_t i = 0; i < n; ++i) {
    probe::result(10 + i, ids[i]);
    probe::result(20 + i, osThreadGetName(ids[i]));
  }
  kt_phase = 2;
}

void spinner(void* argument) {
  const char me = static_cast<char>(reinterpret_cast<std::uintptr_t>(argument));
  if (kt_phase == 1) list_tasks();
  for (;;) {
    __disable_irq();
    if (last_runner != me) {
      last_runner = me;
      probe::emit(me);
    }
    if (!stop_all && kt_token_count >= 30) {
      stop_all = true;
      probe::result(0, xTimerPendFunctionCall(emit_pended, nullptr, 0, 0));
    }
    __enable_irq();
    if (stop_all) {
      probe::emit(static_cast<char>(me - 'A' + 'a'));  // lower case: about to block
      osDelay(1000000);
    }
  }
}

const osThreadAttr_t kNormal = {.name = "normal",
                                .attr_bits = 0,
                                .cb_mem = nullptr,
                                .cb_size = 0,
                                .stack_mem = nullptr,
                                .stack_size = 384,
                                .priority = osPriorityNormal,
                                .tz_module = 0,
                                .reserved = 0};

}  // namespace

int main() {
  osKernelInitialize();
  osThreadAttr_t attr = kNormal;
  const char* names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    attr.name = names[i];
    probe::result(1 + i, osThreadNew(spinner, reinterpret_cast<void*>('A' + i), &attr));
  }
  attr.name = "L";
  attr.priority = osPriorityLow;
  probe::result(4, osThreadNew(spinner, reinterpret_cast<void*>('L'), &attr));
  kt_phase = 1;
  osKernelStart();
  for (;;) {
  }
}
