/* Alternate-function numbers of the STM32G070 pins this system uses (AFRL/AFRH values). */
#ifndef STM32G0XX_HAL_GPIO_EX_H
#define STM32G0XX_HAL_GPIO_EX_H

#ifdef __cplusplus
extern "C" {
#endif

#define GPIO_AF0_SWJ ((uint8_t)0x00)    /* PA13 SWDIO, PA14 SWCLK */
#define GPIO_AF1_USART2 ((uint8_t)0x01) /* PA2 TX, PA3 RX */
#define GPIO_AF2_TIM1 ((uint8_t)0x02)   /* PA8 CH1 */

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_GPIO_EX_H */
