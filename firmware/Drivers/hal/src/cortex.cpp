// Core peripherals: NVIC priorities and enables, system-handler priorities, SysTick start.
#include "reg.hpp"

extern "C" {

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
  // Cortex-M0+ has no priority grouping: every implemented bit is pre-emption priority.
  UNUSED(SubPriority);
  NVIC_SetPriority(IRQn, PreemptPriority);
}

void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) {
  NVIC_EnableIRQ(IRQn);
}
void HAL_NVIC_DisableIRQ(IRQn_Type IRQn) {
  NVIC_DisableIRQ(IRQn);
}

uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) {
  if (TicksNumb == 0U || TicksNumb - 1U > SysTick_LOAD_RELOAD_Msk) return 1U;
  SysTick->CTRL = 0U;
  SysTick->LOAD = TicksNumb - 1U;
  SysTick->VAL = 0U;  // any write clears the counter and COUNTFLAG
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
  return 0U;
}

}  // extern "C"
