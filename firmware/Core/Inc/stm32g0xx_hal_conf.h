/* HAL configuration of the nivara board: the modules compiled in, the oscillator values the
 * clock computations use, the tick priority and the HAL switches. Read by stm32g0xx_hal.h. */
#ifndef STM32G0XX_HAL_CONF_H
#define STM32G0XX_HAL_CONF_H

/* Modules. */
#define HAL_MODULE_ENABLED
#define HAL_ADC_MODULE_ENABLED
#define HAL_TIM_MODULE_ENABLED
#define HAL_UART_MODULE_ENABLED
#define HAL_GPIO_MODULE_ENABLED
#define HAL_EXTI_MODULE_ENABLED
#define HAL_DMA_MODULE_ENABLED
#define HAL_RCC_MODULE_ENABLED
#define HAL_FLASH_MODULE_ENABLED
#define HAL_PWR_MODULE_ENABLED
#define HAL_CORTEX_MODULE_ENABLED

/* Run-time callback registration is off: callbacks and hooks bind by name at link time. */
#define USE_HAL_ADC_REGISTER_CALLBACKS 0U
#define USE_HAL_TIM_REGISTER_CALLBACKS 0U
#define USE_HAL_UART_REGISTER_CALLBACKS 0U

/* Oscillators. Every clock of this board derives from the HSI; the others only complete the
 * HAL's frequency computations. */
#define HSE_VALUE (8000000UL)                  /* Hz */
#define HSE_STARTUP_TIMEOUT (100UL)            /* ms */
#define HSI_VALUE (16000000UL)                 /* Hz */
#define LSI_VALUE (32000UL)                    /* Hz */
#define LSE_VALUE (32768UL)                    /* Hz */
#define LSE_STARTUP_TIMEOUT (5000UL)           /* ms */
#define EXTERNAL_I2S1_CLOCK_VALUE (12288000UL) /* Hz */

/* System. */
#define VDD_VALUE (3300UL)   /* mV */
#define TICK_INT_PRIORITY 3U /* the tick starts at the lowest of the four levels */
#define USE_RTOS 0U
#define PREFETCH_ENABLE 1U          /* HAL_Init sets FLASH_ACR.PRFTEN */
#define INSTRUCTION_CACHE_ENABLE 1U /* the cache is on from reset; HAL_Init leaves it */
#define USE_SPI_CRC 0U

/* Parameter checks are compiled out. */
#define assert_param(expr) ((void)0U)

#ifdef HAL_RCC_MODULE_ENABLED
#include "stm32g0xx_hal_rcc.h"
#endif
#ifdef HAL_GPIO_MODULE_ENABLED
#include "stm32g0xx_hal_gpio.h"
#endif
#ifdef HAL_DMA_MODULE_ENABLED
#include "stm32g0xx_hal_dma.h"
#endif
#ifdef HAL_CORTEX_MODULE_ENABLED
#include "stm32g0xx_hal_cortex.h"
#endif
#ifdef HAL_ADC_MODULE_ENABLED
#include "stm32g0xx_hal_adc.h"
#endif
#ifdef HAL_EXTI_MODULE_ENABLED
#include "stm32g0xx_hal_exti.h"
#endif
#ifdef HAL_FLASH_MODULE_ENABLED
#include "stm32g0xx_hal_flash.h"
#endif
#ifdef HAL_PWR_MODULE_ENABLED
#include "stm32g0xx_hal_pwr.h"
#endif
#ifdef HAL_TIM_MODULE_ENABLED
#include "stm32g0xx_hal_tim.h"
#endif
#ifdef HAL_UART_MODULE_ENABLED
#include "stm32g0xx_hal_uart.h"
#endif

#endif /* STM32G0XX_HAL_CONF_H */
