// What a kernel test image leaves for the host: a token sequence (one character per event, with
// the tick it happened at) and numbered result words. The host reads them by symbol.
#pragma once

#include <cstdint>

#include "cmsis_os2.h"
#include "nivara_kernel.h"
#include "stm32g0xx.h"

extern "C" {
extern volatile char kt_tokens[256];
extern volatile std::uint32_t kt_ticks[256];
extern volatile std::uint32_t kt_token_count;
extern volatile std::uint32_t kt_results[64];
extern volatile std::uint32_t kt_phase;  // milestones the host can wait for
}

namespace probe {

// Appends a token; safe from threads and handlers.
inline void emit(char token) {
  const std::uint32_t primask = __get_PRIMASK();
  __disable_irq();
  const std::uint32_t n = kt_token_count;
  if (n < sizeof(kt_tokens)) {
    kt_tokens[n] = token;
    kt_ticks[n] = osKernelGetTickCount();
    kt_token_count = n + 1;
  }
  __set_PRIMASK(primask);
}

inline void result(std::uint32_t index, std::uint32_t value) {
  kt_results[index] = value;
}
inline void result(std::uint32_t index, const void* value) {
  kt_results[index] = reinterpret_cast<std::uintptr_t>(value);
}

// Spins until the kernel tick moves on.
inline void wait_next_tick() {
  const std::uint32_t t = osKernelGetTickCount();
  while (osKernelGetTickCount() == t) {
  }
}

}  // namespace probe
