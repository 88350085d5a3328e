// What the timer instances of the STM32G070 can do, by register block address.
#pragma once

#include <cstdint>

#include "stm32g0xx_hal.h"

namespace hal::tim {

struct Caps {
  bool counter_mode = false;    // CR1.DIR/CMS: TIM1, TIM3
  bool clock_division = false;  // CR1.CKD: all but the basic timers TIM6/TIM7
  bool repetition = false;      // RCR: TIM1, TIM15-17
  bool break_input = false;     // BDTR, idle states, complementary outputs: TIM1, TIM15-17
  bool slave_mode = false;      // SMCR: TIM1, TIM3, TIM15
  bool advanced = false;        // TIM1: four channels, break 2, TRGO2
};

Caps caps_of(const TIM_TypeDef* tim);

}  // namespace hal::tim
