/* Power controller: the regulator voltage range (PWR_CR1.VOS, PWR_SR2.VOSF). */
#ifndef STM32G0XX_HAL_PWR_H
#define STM32G0XX_HAL_PWR_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PWR_REGULATOR_VOLTAGE_SCALE1 0x00000200U /* VOS = 01: range 1, up to 64 MHz */
#define PWR_REGULATOR_VOLTAGE_SCALE2 0x00000400U /* VOS = 10: range 2, up to 16 MHz */

#ifdef __cplusplus
}
#endif

#include "stm32g0xx_hal_pwr_ex.h"

#endif /* STM32G0XX_HAL_PWR_H */
