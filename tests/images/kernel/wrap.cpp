// Delays across the 2^32 wrap of the tick count. This image's kernel starts counting at
// 0xFFFFFFF0 (configINITIAL_TICK_COUNT). Three threads of one priority block at tick 0xFFFFFFF0
// with delays ending before, exactly at and after the wrap; each records the tick it woke at.
// A fourth, higher one, blocks once across the wrap from a later tick.
#include "probe.hpp"

namespace {

struct Sleeper {
  char token;
  std::uint32_t ticks;
  std::uint32_t slot;
};

const Sleeper kSleepers[] = {{'a', 0x0E, 0}, {'b', 0x15, 1}, {'c', 0x10, 2}, {'d', 0x20, 3}};

void sleeper(void* argument) {
  const auto* s = static_cast<const Sleeper*>(argument);
  if (s->token == 'd') osDelay(3);  // starts from 0xFFFFFFF3
  const std::uint32_t before = osKernelGetTickCount();
  osDelay(s->ticks);
  const std::uint32_t after = osKernelGetTickCount();
  probe::result(s->slot * 2, before);
  probe::result(s->slot * 2 + 1, after);
  probe::emit(s->token);
  osDelay(1000000);
}

}  // namespace

int main() {
  osKernelInitialize();
  osThreadAttr_t attr = {};
  attr.stack_size = 384;
  attr.priority = osPriorityNormal;
  for (const Sleeper& s : kSleepers) {
    attr.priority = s.token == 'd' ? osPriorityAboveNormal : osPriorityNormal;
    osThreadNew(sleeper, const_cast<Sleeper*>(&s), &attr);
  }
  kt_phase = 1;
  osKernelStart();
  for (;;) {
  }
}
