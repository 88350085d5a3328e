// An idle image for driving the kernel heap from the host: the host calls pvPortMalloc and
// vPortFree in the simulator once main has started.
#include "probe.hpp"

int main() {
  kt_phase = 1;
  for (;;) {
  }
}

// Keeps the allocator in the image although nothing here calls it.
extern "C" [[gnu::used]] void* const kt_heap_functions[] = {
    reinterpret_cast<void*>(&pvPortMalloc), reinterpret_cast<void*>(&vPortFree),
    reinterpret_cast<void*>(&xPortGetFreeHeapSize),
    reinterpret_cast<void*>(&xPortGetMinimumEverFreeHeapSize)};
