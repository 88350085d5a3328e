// Helpers the HAL tests call inside hal_probe.elf.
#include <cstdint>

// Lets simulated time pass without the HAL tick: `passes` loop passes of a few cycles each.
extern "C" void hal_probe_spin(std::uint32_t passes) {
  for (; passes != 0; --passes) {
    __asm__ volatile("" ::: "memory");
  }
}
