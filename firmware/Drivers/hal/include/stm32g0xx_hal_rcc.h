/* Reset and clock control: oscillators, PLL, system and bus clocks, bus-clock enables.
 * Follows the RCC chapter of the STM32G0x0 reference manual (CR, ICSCR, CFGR, PLLCFGR, *ENR). */
#ifndef STM32G0XX_HAL_RCC_H
#define STM32G0XX_HAL_RCC_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PLL settings inside RCC_OscInitTypeDef. */
typedef struct {
  uint32_t PLLState;  /* RCC_PLL_NONE, RCC_PLL_OFF, RCC_PLL_ON */
  uint32_t PLLSource; /* RCC_PLLSOURCE_HSI, RCC_PLLSOURCE_HSE */
  uint32_t PLLM;      /* RCC_PLLM_DIVx: input divider */
  uint32_t PLLN;      /* VCO multiplier, 8..86 */
  uint32_t PLLP;      /* RCC_PLLP_DIVx */
  uint32_t PLLR;      /* RCC_PLLR_DIVx */
} RCC_PLLInitTypeDef;

/* Oscillators to configure with HAL_RCC_OscConfig. */
typedef struct {
  uint32_t OscillatorType; /* RCC_OSCILLATORTYPE_x, OR-ed */
  uint32_t HSEState;
  uint32_t LSEState;
  uint32_t HSIState;
  uint32_t HSIDiv;              /* RCC_HSI_DIVx: HSISYS divider */
  uint32_t HSICalibrationValue; /* HSITRIM, 0..127 */
  uint32_t LSIState;
  RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

/* System and bus clocks to configure with HAL_RCC_ClockConfig. */
typedef struct {
  uint32_t ClockType;      /* RCC_CLOCKTYPE_x, OR-ed */
  uint32_t SYSCLKSource;   /* RCC_SYSCLKSOURCE_x */
  uint32_t AHBCLKDivider;  /* RCC_SYSCLK_DIVx */
  uint32_t APB1CLKDivider; /* RCC_HCLK_DIVx */
} RCC_ClkInitTypeDef;

#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

#define RCC_HSE_OFF 0x00000000U
#define RCC_HSE_ON 0x00010000U     /* HSEON */
#define RCC_HSE_BYPASS 0x00050000U /* HSEBYP | HSEON */

#define RCC_LSE_OFF 0x00000000U
#define RCC_LSE_ON 0x00000001U
#define RCC_LSE_BYPASS 0x00000005U

#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON 0x00000100U /* HSION */
#define RCC_HSICALIBRATION_DEFAULT 64U

#define RCC_HSI_DIV1 0x00000000U /* HSIDIV field, bits 13:11 */
#define RCC_HSI_DIV2 0x00000800U
#define RCC_HSI_DIV4 0x00001000U
#define RCC_HSI_DIV8 0x00001800U
#define RCC_HSI_DIV16 0x00002000U
#define RCC_HSI_DIV32 0x00002800U
#define RCC_HSI_DIV64 0x00003000U
#define RCC_HSI_DIV128 0x00003800U

#define RCC_LSI_OFF 0x00000000U
#define RCC_LSI_ON 0x00000001U

#define RCC_PLL_NONE 0x00000000U
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U

#define RCC_PLLSOURCE_NONE 0x00000000U
#define RCC_PLLSOURCE_HSI 0x00000002U
#define RCC_PLLSOURCE_HSE 0x00000003U

#define RCC_PLLM_DIV1 0x00000000U /* PLLM field, bits 6:4, holds M - 1 */
#define RCC_PLLM_DIV2 0x00000010U
#define RCC_PLLM_DIV3 0x00000020U
#define RCC_PLLM_DIV4 0x00000030U
#define RCC_PLLM_DIV5 0x00000040U
#define RCC_PLLM_DIV6 0x00000050U
#define RCC_PLLM_DIV7 0x00000060U
#define RCC_PLLM_DIV8 0x00000070U

#define RCC_PLLP_DIV2 0x00020000U /* PLLP field, bits 21:17, holds P - 1 */
#define RCC_PLLP_DIV3 0x00040000U
#define RCC_PLLP_DIV4 0x00060000U
#define RCC_PLLP_DIV8 0x000E0000U
#define RCC_PLLP_DIV16 0x001E0000U
#define RCC_PLLP_DIV32 0x003E0000U

#define RCC_PLLR_DIV2 0x20000000U /* PLLR field, bits 31:29, holds R - 1 */
#define RCC_PLLR_DIV3 0x40000000U
#define RCC_PLLR_DIV4 0x60000000U
#define RCC_PLLR_DIV5 0x80000000U
#define RCC_PLLR_DIV6 0xA0000000U
#define RCC_PLLR_DIV7 0xC0000000U
#define RCC_PLLR_DIV8 0xE0000000U

#define RCC_PLLPCLK 0x00010000U /* PLLPEN */
#define RCC_PLLQCLK 0x01000000U /* PLLQEN */
#define RCC_PLLRCLK 0x10000000U /* PLLREN */

#define RCC_CLOCKTYPE_SYSCLK 0x00000001U
#define RCC_CLOCKTYPE_HCLK 0x00000002U
#define RCC_CLOCKTYPE_PCLK1 0x00000004U

#define RCC_SYSCLKSOURCE_HSI 0x00000000U /* SW field, bits 2:0 */
#define RCC_SYSCLKSOURCE_HSE 0x00000001U
#define RCC_SYSCLKSOURCE_PLLCLK 0x00000002U
#define RCC_SYSCLKSOURCE_LSI 0x00000003U
#define RCC_SYSCLKSOURCE_LSE 0x00000004U

#define RCC_SYSCLKSOURCE_STATUS_HSI 0x00000000U /* SWS field, bits 5:3 */
#define RCC_SYSCLKSOURCE_STATUS_HSE 0x00000008U
#define RCC_SYSCLKSOURCE_STATUS_PLLCLK 0x00000010U
#define RCC_SYSCLKSOURCE_STATUS_LSI 0x00000018U
#define RCC_SYSCLKSOURCE_STATUS_LSE 0x00000020U

#define RCC_SYSCLK_DIV1 0x00000000U /* HPRE field, bits 11:8 */
#define RCC_SYSCLK_DIV2 0x00000800U
#define RCC_SYSCLK_DIV4 0x00000900U
#define RCC_SYSCLK_DIV8 0x00000A00U
#define RCC_SYSCLK_DIV16 0x00000B00U
#define RCC_SYSCLK_DIV64 0x00000C00U
#define RCC_SYSCLK_DIV128 0x00000D00U
#define RCC_SYSCLK_DIV256 0x00000E00U
#define RCC_SYSCLK_DIV512 0x00000F00U

#define RCC_HCLK_DIV1 0x00000000U /* PPRE field, bits 14:12 */
#define RCC_HCLK_DIV2 0x00004000U
#define RCC_HCLK_DIV4 0x00005000U
#define RCC_HCLK_DIV8 0x00006000U
#define RCC_HCLK_DIV16 0x00007000U

/* Time-outs, in HAL ticks (ms). */
#define HSE_TIMEOUT_VALUE HSE_STARTUP_TIMEOUT
#define HSI_TIMEOUT_VALUE 2U
#define LSI_TIMEOUT_VALUE 2U
#define PLL_TIMEOUT_VALUE 2U
#define CLOCKSWITCH_TIMEOUT_VALUE 5000U

/* Bus-clock enables. Each sets the enable bit, then reads it back: the read completes the write
 * on the bus before the first access to the newly clocked peripheral. */
#define HAL_RCC_CLK_ENABLE_(REG, BIT) \
  do {                                \
    __IO uint32_t tmpreg;             \
    (REG) = (REG) | (BIT);            \
    tmpreg = (REG) & (BIT);           \
    UNUSED(tmpreg);                   \
  } while (0U)
#define HAL_RCC_CLK_DISABLE_(REG, BIT) ((REG) = (REG) & ~(BIT))

#define __HAL_RCC_GPIOA_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->IOPENR, RCC_IOPENR_GPIOAEN)
#define __HAL_RCC_GPIOB_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->IOPENR, RCC_IOPENR_GPIOBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->IOPENR, RCC_IOPENR_GPIOCEN)
#define __HAL_RCC_GPIOD_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->IOPENR, RCC_IOPENR_GPIODEN)
#define __HAL_RCC_GPIOF_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->IOPENR, RCC_IOPENR_GPIOFEN)
#define __HAL_RCC_TIM6_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->APBENR1, RCC_APBENR1_TIM6EN)
#define __HAL_RCC_USART2_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->APBENR1, RCC_APBENR1_USART2EN)
#define __HAL_RCC_PWR_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->APBENR1, RCC_APBENR1_PWREN)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->APBENR2, RCC_APBENR2_SYSCFGEN)
#define __HAL_RCC_TIM1_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->APBENR2, RCC_APBENR2_TIM1EN)
#define __HAL_RCC_ADC_CLK_ENABLE() HAL_RCC_CLK_ENABLE_(RCC->APBENR2, RCC_APBENR2_ADCEN)

#define __HAL_RCC_GPIOA_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->IOPENR, RCC_IOPENR_GPIOAEN)
#define __HAL_RCC_GPIOC_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->IOPENR, RCC_IOPENR_GPIOCEN)
#define __HAL_RCC_GPIOF_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->IOPENR, RCC_IOPENR_GPIOFEN)
#define __HAL_RCC_TIM6_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->APBENR1, RCC_APBENR1_TIM6EN)
#define __HAL_RCC_USART2_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->APBENR1, RCC_APBENR1_USART2EN)
#define __HAL_RCC_PWR_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->APBENR1, RCC_APBENR1_PWREN)
#define __HAL_RCC_SYSCFG_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->APBENR2, RCC_APBENR2_SYSCFGEN)
#define __HAL_RCC_TIM1_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->APBENR2, RCC_APBENR2_TIM1EN)
#define __HAL_RCC_ADC_CLK_DISABLE() HAL_RCC_CLK_DISABLE_(RCC->APBENR2, RCC_APBENR2_ADCEN)

/* Starts, stops or checks the oscillators and the PLL named in `osc`. If the HSI is feeding the
 * system clock (directly or through the PLL), it is kept running, its trim and divider are
 * applied, SystemCoreClock is refreshed and the tick source is restarted with uwTickPrio.
 * Polls each ready flag with its time-out. Blocking; thread context before the scheduler. */
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* osc);

/* Switches SYSCLK and the AHB/APB dividers, raising the flash latency to `FLatency` first (or
 * lowering it last), then sets SystemCoreClock and restarts the tick source with uwTickPrio; the
 * result of that restart is the result of the call. Blocking. */
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* clk, uint32_t FLatency);

/* SYSCLK in Hz as the clock registers describe it. */
uint32_t HAL_RCC_GetSysClockFreq(void);
/* HCLK in Hz: SystemCoreClock. */
uint32_t HAL_RCC_GetHCLKFreq(void);
/* PCLK in Hz: SystemCoreClock shifted by the APB prescaler. */
uint32_t HAL_RCC_GetPCLK1Freq(void);

#ifdef __cplusplus
}
#endif

#include "stm32g0xx_hal_rcc_ex.h"

#endif /* STM32G0XX_HAL_RCC_H */
