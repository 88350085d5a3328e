// Stack overflow: the thread "Deep" recurses past the bottom of its 256-byte stack once, then
// sleeps. Its stack sits in static memory above a spare block, so the overflow lands there and
// the system keeps running; the simulator's stack guard is what must notice.
#include "probe.hpp"

namespace {

struct Area {
  std::uint64_t spare[32];  // what the overflow writes over
  std::uint64_t stack[32];  // Deep's stack
};
Area area;
StaticTask_t deep_tcb;
volatile std::uint32_t sink;

[[gnu::noinline]] std::uint32_t dig(std::uint32_t depth) {
  volatile std::uint32_t pad[8];
  for (auto& p : pad) p = depth;
  if (depth == 0) return pad[0];
  return dig(depth - 1) + pad[7];
}

void deep(void*) {
  osDelay(5);
  sink = dig(8);
  kt_phase = 1;
  for (;;) osDelay(1000);
}

void calm(void*) {
  for (;;) osDelay(3);
}

}  // namespace

int main() {
  osKernelInitialize();
  osThreadAttr_t attr = {};
  attr.name = "Deep";
  attr.cb_mem = &deep_tcb;
  attr.cb_size = sizeof deep_tcb;
  attr.stack_mem = area.stack;
  attr.stack_size = sizeof area.stack;
  attr.priority = osPriorityNormal;
  osThreadNew(deep, nullptr, &attr);
  osThreadAttr_t calm_attr = {};
  calm_attr.name = "Calm";
  calm_attr.stack_size = 256;
  calm_attr.priority = osPriorityNormal;
  osThreadNew(calm, nullptr, &calm_attr);
  osKernelStart();
  for (;;) {
  }
}
