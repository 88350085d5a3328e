// Boot probe: an image built from the start-up objects of nivara and the delivered hertzbook.o
// module, with recognisable .data and a sizeable .bss, that keeps _sbrk, malloc and
// SystemCoreClockUpdate so tests can call them. main only records that it ran.
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "stm32g0xx.h"

extern "C" {

// .data: word, half-word and byte variables with distinct non-zero initial values, so a copy that
// is short, shifted or byte-swapped shows.
[[gnu::used]] std::uint32_t probe_data_words[8] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210,
                                                   0xA5A5A5A5, 0x5A5A5A5A, 0x00C0FFEE, 0xFFFFFFFF};
[[gnu::used]] std::uint16_t probe_data_half = 200;
[[gnu::used]] std::uint8_t probe_data_byte = 0x7E;

// .bss: must read zero in main whatever RAM held before reset. 96 words leave _ebss 4 bytes short
// of a multiple of 8, so _end shows the rounding.
[[gnu::used]] std::uint32_t probe_bss_words[96];
[[gnu::used]] std::uint8_t probe_bss_byte;

[[gnu::used]] volatile std::uint32_t probe_main_entries;
[[gnu::used]] volatile std::uint32_t probe_core_clock_at_main;

// The C library's allocator, which grows its heap through _sbrk.
void* probe_malloc(std::size_t bytes) {
  return std::malloc(bytes);
}

// The device layer's NVIC functions, for tests of where the priority bytes land.
void probe_nvic_set_priority(int irqn, std::uint32_t priority) {
  NVIC_SetPriority(static_cast<IRQn_Type>(irqn), priority);
}
std::uint32_t probe_nvic_get_priority(int irqn) {
  return NVIC_GetPriority(static_cast<IRQn_Type>(irqn));
}
// 0 enable, 1 disable, 2 set pending, 3 clear pending; 4 and 5 read pending and enabled.
std::uint32_t probe_nvic_line(int op, int irqn) {
  const auto n = static_cast<IRQn_Type>(irqn);
  switch (op) {
    case 0:
      NVIC_EnableIRQ(n);
      return 0;
    case 1:
      NVIC_DisableIRQ(n);
      return 0;
    case 2:
      NVIC_SetPendingIRQ(n);
      return 0;
    case 3:
      NVIC_ClearPendingIRQ(n);
      return 0;
    case 4:
      return NVIC_GetPendingIRQ(n);
    default:
      return NVIC_GetEnableIRQ(n);
  }
}

int probe_errno() {
  return errno;
}
void probe_clear_errno() {
  errno = 0;
}
}

int main() {
  probe_main_entries = probe_main_entries + 1;
  probe_core_clock_at_main = SystemCoreClock;
  for (;;) {
  }
}
