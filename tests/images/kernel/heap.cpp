// An idle image for driving the kernel heap from the host: the host calls pvPortMalloc and
// vPortFree in the simulator once main has started.
#include "probe.hpp"

int main() {
  // Keeps the allocator in the image although nothing here calls it.
  probe::result(0, reinterpret_cast<void*>(&pvPortMalloc));
  probe::result(1, reinterpret_cast<void*>(&vPortFree));
  probe::result(2, reinterpret_cast<void*>(&xPortGetFreeHeapSize));
  probe::result(3, reinterpret_cast<void*>(&xPortGetMinimumEverFreeHeapSize));
  kt_phase = 1;
  for (;;) {
  }
}
