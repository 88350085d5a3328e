// What one HAL module offers the others, beside the C API.
#pragma once

#include <cstdint>

#include "stm32g0xx_hal.h"

namespace hal::flash {
// Current wait states (FLASH_ACR.LATENCY).
std::uint32_t latency();
// Writes LATENCY and waits until it reads back (CLOCKSWITCH_TIMEOUT_VALUE): the new wait states
// are in force only once the read agrees. HAL_TIMEOUT otherwise.
HAL_StatusTypeDef set_latency(std::uint32_t latency);
}  // namespace hal::flash

namespace hal::exti {
// Routes EXTI line `line` (0-15) to the GPIO port with EXTICR code `port`, then sets its
// triggers, event mask and interrupt mask from a GPIO_MODE_IT_x / GPIO_MODE_EVT_x mode.
void configure_gpio_line(unsigned line, std::uint32_t port, std::uint32_t gpio_mode);
// Clears and reports the pending edges among `lines` in RPR1 or FPR1.
std::uint32_t take_pending(volatile std::uint32_t& pending_reg, std::uint32_t lines);
inline std::uint32_t take_rising(std::uint32_t lines) {
  return take_pending(EXTI->RPR1, lines);
}
inline std::uint32_t take_falling(std::uint32_t lines) {
  return take_pending(EXTI->FPR1, lines);
}
}  // namespace hal::exti
