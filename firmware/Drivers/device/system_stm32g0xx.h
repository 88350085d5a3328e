/* The device's system layer: the core-clock variable, the bus-prescaler shift tables and the two
 * clock functions. Implemented by Core/Src/system_stm32g0xx.cpp (the core-clock unit). */
#ifndef NIVARA_SYSTEM_STM32G0XX_H
#define NIVARA_SYSTEM_STM32G0XX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Core (AHB) clock in Hz. Valid once .data is initialised; kept current by the HAL's clock
 * functions and by SystemCoreClockUpdate. */
extern uint32_t SystemCoreClock;

/* Right-shifts that divide SYSCLK into HCLK, indexed by RCC_CFGR.HPRE (16 entries), and HCLK into
 * PCLK, indexed by RCC_CFGR.PPRE (8 entries). */
extern const uint32_t AHBPrescTable[16];
extern const uint32_t APBPrescTable[8];

/* Reset hook, called by Reset_Handler before .data and .bss exist; must touch neither. */
void SystemInit(void);

/* Recomputes SystemCoreClock from RCC_CFGR, RCC_PLLCFGR and RCC_CR. Takes no lock. */
void SystemCoreClockUpdate(void);

#ifdef __cplusplus
}
#endif

#endif /* NIVARA_SYSTEM_STM32G0XX_H */
