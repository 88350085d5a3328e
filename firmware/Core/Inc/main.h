/* The application unit's interface: the board's pin labels, the fatal-error trap, the clock
 * set-up and the pin-routing step of the TIM1 set-up. */
#ifndef MAIN_H
#define MAIN_H

#include "stm32g0xx_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Masks interrupts and stops for good; every failed set-up step ends here. */
void Error_Handler(void);

/* 16 MHz HSI to 64 MHz PLL, voltage range 1, two flash wait states, USART2 and ADC kernel
 * clocks. Called once by main after HAL_Init. */
void SystemClock_Config(void);

/* Routes TIM1 channel 1 to PA8; the last step of the TIM1 set-up. */
void HAL_TIM_MspPostInit(TIM_HandleTypeDef* htim);

/* Pin labels of the board. */
#define B1_Pin GPIO_PIN_13
#define B1_GPIO_Port GPIOC
#define B1_EXTI_IRQn EXTI4_15_IRQn
#define MCO_Pin GPIO_PIN_0
#define MCO_GPIO_Port GPIOF
#define LED_GREEN_Pin GPIO_PIN_5
#define LED_GREEN_GPIO_Port GPIOA
#define TMS_Pin GPIO_PIN_13
#define TMS_GPIO_Port GPIOA
#define TCK_Pin GPIO_PIN_14
#define TCK_GPIO_Port GPIOA

#ifdef __cplusplus
}
#endif

#endif /* MAIN_H */
