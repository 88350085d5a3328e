// The system's own exception and interrupt handlers. The vector table binds them by name; every
// name not defined here or elsewhere stays a weak alias of Default_Handler.
#include "main.h"

extern TIM_HandleTypeDef htim6;

extern "C" {

// No recovery path and no watchdog: both stop the system here until an external reset, with the
// core state of the fault left intact for a debugger.
void NMI_Handler(void) {
  for (;;) {
  }
}

void HardFault_Handler(void) {
  for (;;) {
  }
}

// EXTI lines 4-15; only line 13 (B1 on PC13) is configured.
void EXTI4_15_IRQHandler(void) {
  HAL_GPIO_EXTI_IRQHandler(B1_Pin);
}

// TIM6 update: the HAL tick.
void TIM6_IRQHandler(void) {
  HAL_TIM_IRQHandler(&htim6);
}

}  // extern "C"
