// osDelay timing. "H" (high priority) delays n ticks for several n, starting at different points
// within a tick, and records the tick count before and after. "Y" and "Z" (equal priority, below
// H) check that osDelay(0) returns at once without giving the processor away: Z counts while it
// runs, Y calls osDelay(0) in bursts inside one tick and looks whether Z counted meanwhile. Then
// "W", of Z's priority, sleeps 5 ticks at a time while Z spins: it must get the processor at the
// very tick its delay ends.
#include "probe.hpp"

namespace {

constexpr std::uint32_t kDelays[] = {1, 2, 3, 7, 1, 5};
volatile std::uint32_t z_count;
volatile bool y_done;

void high(void*) {
  std::uint32_t slot = 0;
  for (std::uint32_t n : kDelays) {
    probe::wait_next_tick();
    // Start later and later into the tick.
    for (std::uint32_t spin = 0; spin < slot * 400; ++spin) {
      __NOP();
    }
    const std::uint32_t before = osKernelGetTickCount();
    const osStatus_t status = osDelay(n);
    const std::uint32_t after = osKernelGetTickCount();
    probe::result(slot * 3 + 0, before);
    probe::result(slot * 3 + 1, after);
    probe::result(slot * 3 + 2, static_cast<std::uint32_t>(status));
    ++slot;
  }
  probe::emit('H');
  kt_phase = 2;
  osDelay(1000000);
}

void yielder(void*) {
  std::uint32_t bursts = 0;
  std::uint32_t yielded = 0;
  std::uint32_t not_ok = 0;
  while (bursts < 20) {
    probe::wait_next_tick();
    const std::uint32_t tick = osKernelGetTickCount();
    const std::uint32_t z_before = z_count;
    for (int i = 0; i < 10; ++i) {
      if (osDelay(0) != osOK) ++not_ok;
    }
    const std::uint32_t z_after = z_count;
    if (osKernelGetTickCount() != tick) continue;  // a tick came in between: try again
    if (z_after != z_before) ++yielded;
    ++bursts;
  }
  probe::result(30, bursts);
  probe::result(31, yielded);
  probe::result(32, not_ok);
  probe::emit('Y');
  y_done = true;
  osDelay(1000000);
}

void waker(void*) {
  while (!y_done || kt_phase < 2) osDelay(10);
  for (std::uint32_t i = 0; i < 6; ++i) {
    osDelay(5);
    probe::result(40 + i, osKernelGetTickCount());
  }
  probe::emit('W');
  osDelay(1000000);
}

void counter(void*) {
  for (;;) z_count = z_count + 1;
}

osThreadAttr_t attributes(const char* name, osPriority_t priority) {
  osThreadAttr_t attr = {};
  attr.name = name;
  attr.stack_size = 512;
  attr.priority = priority;
  return attr;
}

}  // namespace

int main() {
  osKernelInitialize();
  const osThreadAttr_t h = attributes("H", osPriorityHigh);
  const osThreadAttr_t y = attributes("Y", osPriorityNormal);
  const osThreadAttr_t z = attributes("Z", osPriorityNormal);
  const osThreadAttr_t w = attributes("W", osPriorityNormal);
  osThreadNew(counter, nullptr, &z);
  osThreadNew(waker, nullptr, &w);
  osThreadNew(yielder, nullptr, &y);
  osThreadNew(high, nullptr, &h);
  kt_phase = 1;
  osKernelStart();
  for (;;) {
  }
}
