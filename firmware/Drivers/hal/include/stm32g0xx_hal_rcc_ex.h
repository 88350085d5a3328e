/* Kernel-clock selection of the peripherals that can run from another clock than PCLK
 * (RCC_CCIPR). */
#ifndef STM32G0XX_HAL_RCC_EX_H
#define STM32G0XX_HAL_RCC_EX_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t PeriphClockSelection; /* RCC_PERIPHCLK_x, OR-ed: which selections to apply */
  uint32_t Usart1ClockSelection;
  uint32_t Usart2ClockSelection;
  uint32_t I2c1ClockSelection;
  uint32_t I2s1ClockSelection;
  uint32_t AdcClockSelection;
  uint32_t RTCClockSelection;
} RCC_PeriphCLKInitTypeDef;

#define RCC_PERIPHCLK_USART1 0x00000001U
#define RCC_PERIPHCLK_USART2 0x00000002U
#define RCC_PERIPHCLK_I2C1 0x00000020U
#define RCC_PERIPHCLK_I2S1 0x00000800U
#define RCC_PERIPHCLK_ADC 0x00004000U
#define RCC_PERIPHCLK_RTC 0x00020000U

#define RCC_USART1CLKSOURCE_PCLK1 0x00000000U /* USART1SEL, bits 1:0 */
#define RCC_USART1CLKSOURCE_SYSCLK 0x00000001U
#define RCC_USART1CLKSOURCE_HSI 0x00000002U
#define RCC_USART1CLKSOURCE_LSE 0x00000003U

#define RCC_USART2CLKSOURCE_PCLK1 0x00000000U /* USART2SEL, bits 3:2 */
#define RCC_USART2CLKSOURCE_SYSCLK 0x00000004U
#define RCC_USART2CLKSOURCE_HSI 0x00000008U
#define RCC_USART2CLKSOURCE_LSE 0x0000000CU

#define RCC_I2C1CLKSOURCE_PCLK1 0x00000000U /* I2C1SEL, bits 13:12 */
#define RCC_I2C1CLKSOURCE_SYSCLK 0x00001000U
#define RCC_I2C1CLKSOURCE_HSI 0x00002000U

#define RCC_I2S1CLKSOURCE_SYSCLK 0x00000000U /* I2S1SEL, bits 15:14 */
#define RCC_I2S1CLKSOURCE_PLL 0x00004000U
#define RCC_I2S1CLKSOURCE_HSI 0x00008000U
#define RCC_I2S1CLKSOURCE_EXT 0x0000C000U

#define RCC_ADCCLKSOURCE_SYSCLK 0x00000000U /* ADCSEL, bits 31:30 */
#define RCC_ADCCLKSOURCE_PLLADC 0x40000000U
#define RCC_ADCCLKSOURCE_HSI 0x80000000U

#define RCC_RTCCLKSOURCE_NONE 0x00000000U /* RTCSEL in BDCR, bits 9:8 */
#define RCC_RTCCLKSOURCE_LSE 0x00000100U
#define RCC_RTCCLKSOURCE_LSI 0x00000200U
#define RCC_RTCCLKSOURCE_HSE_DIV32 0x00000300U

/* Writes the kernel-clock selections named in PeriphClockSelection into RCC_CCIPR (and turns on
 * the PLL output a selection needs). The RTC selection lives in the backup domain, which this HAL
 * does not manage: asking for it returns HAL_ERROR and changes nothing. Non-blocking. */
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* periph);

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_RCC_EX_H */
