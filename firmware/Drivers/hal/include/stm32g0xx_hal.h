/* HAL core: start-up (HAL_Init), the millisecond tick (uwTick and its time-out arithmetic), the
 * system-wide hooks and the SYSCFG dead-battery strobe. Including this header brings in every
 * module the configuration header stm32g0xx_hal_conf.h enables. */
#ifndef STM32G0XX_HAL_H
#define STM32G0XX_HAL_H

#include "stm32g0xx_hal_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds added to uwTick per tick interrupt. */
typedef enum {
  HAL_TICK_FREQ_10HZ = 100U,
  HAL_TICK_FREQ_100HZ = 10U,
  HAL_TICK_FREQ_1KHZ = 1U,
  HAL_TICK_FREQ_DEFAULT = HAL_TICK_FREQ_1KHZ
} HAL_TickFreqTypeDef;

/* The tick: written only by HAL_IncTick (tick interrupt); read with HAL_GetTick. */
extern volatile uint32_t uwTick;
/* The priority the HAL passes when it restarts the tick source. Starts at 1 << __NVIC_PRIO_BITS
 * (4, outside 0..3); only a HAL_InitTick that chooses to record its argument changes it. */
extern uint32_t uwTickPrio;
extern HAL_TickFreqTypeDef uwTickFreq;

/* Dead-battery strobes of SYSCFG_CFGR1. */
#define SYSCFG_UCPD1_STROBE SYSCFG_CFGR1_UCPD1_STROBE
#define SYSCFG_UCPD2_STROBE SYSCFG_CFGR1_UCPD2_STROBE

/* Turns on the flash prefetch (PREFETCH_ENABLE), starts the tick source with
 * HAL_InitTick(TICK_INT_PRIORITY) and, if that succeeded, calls HAL_MspInit. HAL_ERROR if the
 * tick source failed (HAL_MspInit is then skipped). Call once, first thing in main. */
HAL_StatusTypeDef HAL_Init(void);

/* Weak defaults. HAL_InitTick's default runs the tick from SysTick and records TickPriority in
 * uwTickPrio; systems that take another timer replace it, together with HAL_SuspendTick and
 * HAL_ResumeTick (whose defaults gate the SysTick interrupt). */
void HAL_MspInit(void);
void HAL_MspDeInit(void);
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);
void HAL_SuspendTick(void);
void HAL_ResumeTick(void);

/* uwTick += uwTickFreq. Called from the tick interrupt. Weak default. */
void HAL_IncTick(void);
/* The tick in ms: one aligned 32-bit load, ISR-safe. Compare ticks by unsigned difference; the
 * count wraps after 2^32 ms. Weak default. */
uint32_t HAL_GetTick(void);
/* Busy-waits at least Delay ms (one tick more, so a wait never ends early). Needs the tick
 * interrupt to be live. Weak default. */
void HAL_Delay(uint32_t Delay);
uint32_t HAL_GetTickPrio(void);
HAL_TickFreqTypeDef HAL_GetTickFreq(void);

/* Replaces both UCPD strobe bits of SYSCFG_CFGR1 with those in ConfigDeadBattery
 * (SYSCFG_UCPD1_STROBE, SYSCFG_UCPD2_STROBE). The SYSCFG clock must be on. */
void HAL_SYSCFG_StrobeDBattpinsConfig(uint32_t ConfigDeadBattery);

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_H */
