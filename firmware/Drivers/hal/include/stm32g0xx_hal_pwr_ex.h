/* Extended power control: voltage scaling. */
#ifndef STM32G0XX_HAL_PWR_EX_H
#define STM32G0XX_HAL_PWR_EX_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Polls VOSF for this long after a change to range 1, counted in busy-loop passes sized from
 * SystemCoreClock (the HAL tick may not run yet when the range changes). */
#define PWR_VOSF_SETTING_DELAY_US 50U

/* Writes the voltage range into PWR_CR1.VOS (the PWR bus clock must be on). For range 1, waits
 * until VOSF clears: HAL_TIMEOUT if it is still set after PWR_VOSF_SETTING_DELAY_US. Blocking. */
HAL_StatusTypeDef HAL_PWREx_ControlVoltageScaling(uint32_t VoltageScaling);

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_PWR_EX_H */
