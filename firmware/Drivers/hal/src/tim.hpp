// What the timer instances of the STM32G070 can do, by register block address.
#pragma once

#include <cstdint>

#include "stm32g0xx_hal.h"

namespace hal::tim {

// One bit per feature, so a lookup is a byte.
struct Caps {
  enum : std::uint8_t {
    kCounterMode = 1U << 0,    // CR1.DIR/CMS: TIM1, TIM3
    kClockDivision = 1U << 1,  // CR1.CKD: all but the basic timers TIM6/TIM7
    kRepetition = 1U << 2,     // RCR: TIM1, TIM15-17
    kBreakInput = 1U << 3,     // BDTR, idle states, complementary outputs: TIM1, TIM15-17
    kSlaveMode = 1U << 4,      // SMCR: TIM1, TIM3, TIM15
    kAdvanced = 1U << 5,       // TIM1: four channels, break 2, TRGO2
  };
  std::uint8_t bits;

  bool counter_mode() const { return (bits & kCounterMode) != 0; }
  bool clock_division() const { return (bits & kClockDivision) != 0; }
  bool repetition() const { return (bits & kRepetition) != 0; }
  bool break_input() const { return (bits & kBreakInput) != 0; }
  bool slave_mode() const { return (bits & kSlaveMode) != 0; }
  bool advanced() const { return (bits & kAdvanced) != 0; }
};

Caps caps_of(const TIM_TypeDef* tim);

}  // namespace hal::tim
