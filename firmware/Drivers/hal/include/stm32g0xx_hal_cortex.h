/* Core peripherals seen through the HAL: interrupt priorities and enables in the NVIC and SCB,
 * and the SysTick timer. */
#ifndef STM32G0XX_HAL_CORTEX_H
#define STM32G0XX_HAL_CORTEX_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the priority of an interrupt (IRQn >= 0) or a system handler (IRQn < 0). The core keeps
 * __NVIC_PRIO_BITS (2) bits: the stored byte is (PreemptPriority << 6) & 0xFF, so 4 stores 0.
 * SubPriority has no meaning on this core and is ignored. ISR-safe. */
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);

/* Sets / clears the enable bit of a device interrupt (IRQn >= 0). ISR-safe. */
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);
void HAL_NVIC_DisableIRQ(IRQn_Type IRQn);

/* Starts SysTick from the processor clock with an interrupt every TicksNumb cycles. Returns 0 on
 * success, 1 if TicksNumb does not fit the 24-bit reload register. */
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb);

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_CORTEX_H */
