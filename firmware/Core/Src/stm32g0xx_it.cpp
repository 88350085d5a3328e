// Interrupt handlers of the system's own: the button line and the HAL tick.
#include "main.h"

extern TIM_HandleTypeDef htim6;

extern "C" {

// EXTI lines 4-15; only line 13 (B1 on PC13) is configured.
void EXTI4_15_IRQHandler(void) { HAL_GPIO_EXTI_IRQHandler(B1_Pin); }

// TIM6 update: the HAL tick.
void TIM6_IRQHandler(void) { HAL_TIM_IRQHandler(&htim6); }

}  // extern "C"
