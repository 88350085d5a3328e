/* Compiles the device layer as C: the headers must stay usable from C translation units. */
#include "stm32g0xx.h"

_Static_assert(sizeof(GPIO_TypeDef) == 0x2C, "GPIO block size");
_Static_assert(RCC_CFGR_SWS == 0x38UL, "SWS mask");
_Static_assert(TIM_CCMR1_OC1M == 0x00010070UL, "OC1M spans bits 6:4 and 16");

uint32_t device_header_check_c(void) {
  NVIC_SetPriority(TIM6_IRQn, 0);
  NVIC_EnableIRQ(EXTI4_15_IRQn);
  return RCC->CFGR & RCC_CFGR_SWS;
}
