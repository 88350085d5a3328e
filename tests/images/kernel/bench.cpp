// Benchmark load shaped like the firmware: three threads of one priority, one that never blocks
// and two that sleep for a few ticks, so the run has time slices, wake-ups and ticks that switch
// nothing (only the spinner ready).
#include "probe.hpp"

extern "C" {
volatile std::uint32_t bench_spins;
volatile std::uint32_t bench_wakes;
}

namespace {

void spinner(void*) {
  for (;;) bench_spins = bench_spins + 1;
}

void sleeper(void* argument) {
  const auto ticks = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument));
  for (;;) {
    bench_wakes = bench_wakes + 1;
    osDelay(ticks);
  }
}

osThreadAttr_t attributes(const char* name) {
  osThreadAttr_t attr = {};
  attr.name = name;
  attr.stack_size = 512;
  attr.priority = osPriorityNormal;
  return attr;
}

}  // namespace

int main() {
  osKernelInitialize();
  const osThreadAttr_t blink = attributes("LedBlink");
  const osThreadAttr_t pwm = attributes("PWMLed");
  const osThreadAttr_t uart = attributes("UartTransmit");
  osThreadNew(sleeper, reinterpret_cast<void*>(7), &blink);
  osThreadNew(spinner, nullptr, &pwm);
  osThreadNew(sleeper, reinterpret_cast<void*>(11), &uart);
  kt_phase = 1;
  osKernelStart();
  for (;;) {
  }
}
