/* EXTI lines. GPIO lines 0-15 are configured through HAL_GPIO_Init (mode GPIO_MODE_IT_x or
 * GPIO_MODE_EVT_x) and served by HAL_GPIO_EXTI_IRQHandler; this header names the lines. */
#ifndef STM32G0XX_HAL_EXTI_H
#define STM32G0XX_HAL_EXTI_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EXTI_GPIO_LINES 16U /* lines 0-15 follow the pin of the same number */

/* EXTICR port codes: the value written into a line's EXTICR byte to route it to a port. */
#define EXTI_GPIOA 0x00U
#define EXTI_GPIOB 0x01U
#define EXTI_GPIOC 0x02U
#define EXTI_GPIOD 0x03U
#define EXTI_GPIOF 0x05U

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_EXTI_H */
