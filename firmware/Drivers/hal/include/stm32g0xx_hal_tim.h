/* Timers: time base with update interrupt (TIM6 as the HAL tick) and PWM output (TIM1 channel 1),
 * following the TIMx chapters of the reference manual (CR1, DIER, SR, EGR, CCMRx, CCER, PSC, ARR,
 * CCRx, BDTR). */
#ifndef STM32G0XX_HAL_TIM_H
#define STM32G0XX_HAL_TIM_H

#include "stm32g0xx_hal_def.h"
#include "stm32g0xx_hal_dma.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t Prescaler;         /* PSC: counter clock = timer clock / (Prescaler + 1) */
  uint32_t CounterMode;       /* TIM_COUNTERMODE_x */
  uint32_t Period;            /* ARR */
  uint32_t ClockDivision;     /* TIM_CLOCKDIVISION_x */
  uint32_t RepetitionCounter; /* RCR; timers with a repetition counter only */
  uint32_t AutoReloadPreload; /* TIM_AUTORELOAD_PRELOAD_x */
} TIM_Base_InitTypeDef;

typedef struct {
  uint32_t OCMode;       /* TIM_OCMODE_x */
  uint32_t Pulse;        /* CCRx */
  uint32_t OCPolarity;   /* TIM_OCPOLARITY_x */
  uint32_t OCNPolarity;  /* TIM_OCNPOLARITY_x; timers with complementary outputs */
  uint32_t OCFastMode;   /* TIM_OCFAST_x */
  uint32_t OCIdleState;  /* TIM_OCIDLESTATE_x; timers with a break input */
  uint32_t OCNIdleState; /* TIM_OCNIDLESTATE_x */
} TIM_OC_InitTypeDef;

typedef enum {
  HAL_TIM_STATE_RESET = 0x00U,
  HAL_TIM_STATE_READY = 0x01U,
  HAL_TIM_STATE_BUSY = 0x02U,
  HAL_TIM_STATE_TIMEOUT = 0x03U,
  HAL_TIM_STATE_ERROR = 0x04U
} HAL_TIM_StateTypeDef;

typedef enum {
  HAL_TIM_CHANNEL_STATE_RESET = 0x00U,
  HAL_TIM_CHANNEL_STATE_READY = 0x01U,
  HAL_TIM_CHANNEL_STATE_BUSY = 0x02U
} HAL_TIM_ChannelStateTypeDef;

typedef enum {
  HAL_TIM_DMA_BURST_STATE_RESET = 0x00U,
  HAL_TIM_DMA_BURST_STATE_READY = 0x01U,
  HAL_TIM_DMA_BURST_STATE_BUSY = 0x02U
} HAL_TIM_DMABurstStateTypeDef;

typedef enum {
  HAL_TIM_ACTIVE_CHANNEL_1 = 0x01U,
  HAL_TIM_ACTIVE_CHANNEL_2 = 0x02U,
  HAL_TIM_ACTIVE_CHANNEL_3 = 0x04U,
  HAL_TIM_ACTIVE_CHANNEL_4 = 0x08U,
  HAL_TIM_ACTIVE_CHANNEL_5 = 0x10U,
  HAL_TIM_ACTIVE_CHANNEL_6 = 0x20U,
  HAL_TIM_ACTIVE_CHANNEL_CLEARED = 0x00U
} HAL_TIM_ActiveChannel;

typedef struct __TIM_HandleTypeDef {
  TIM_TypeDef* Instance;
  TIM_Base_InitTypeDef Init;
  HAL_TIM_ActiveChannel Channel; /* channel whose event is being reported to a callback */
  DMA_HandleTypeDef* hdma[7];
  HAL_LockTypeDef Lock;
  volatile HAL_TIM_StateTypeDef State;
  volatile HAL_TIM_ChannelStateTypeDef ChannelState[6];
  volatile HAL_TIM_ChannelStateTypeDef ChannelNState[4];
  volatile HAL_TIM_DMABurstStateTypeDef DMABurstState;
} TIM_HandleTypeDef;

#define TIM_COUNTERMODE_UP 0x00000000U
#define TIM_COUNTERMODE_DOWN 0x00000010U /* DIR */
#define TIM_COUNTERMODE_CENTERALIGNED1 0x00000020U
#define TIM_COUNTERMODE_CENTERALIGNED2 0x00000040U
#define TIM_COUNTERMODE_CENTERALIGNED3 0x00000060U

#define TIM_CLOCKDIVISION_DIV1 0x00000000U
#define TIM_CLOCKDIVISION_DIV2 0x00000100U
#define TIM_CLOCKDIVISION_DIV4 0x00000200U

#define TIM_AUTORELOAD_PRELOAD_DISABLE 0x00000000U
#define TIM_AUTORELOAD_PRELOAD_ENABLE 0x00000080U /* ARPE */

#define TIM_CHANNEL_1 0x00000000U
#define TIM_CHANNEL_2 0x00000004U
#define TIM_CHANNEL_3 0x00000008U
#define TIM_CHANNEL_4 0x0000000CU
#define TIM_CHANNEL_5 0x00000010U
#define TIM_CHANNEL_6 0x00000014U
#define TIM_CHANNEL_ALL 0x0000003CU

#define TIM_OCMODE_TIMING 0x00000000U
#define TIM_OCMODE_ACTIVE 0x00000010U
#define TIM_OCMODE_INACTIVE 0x00000020U
#define TIM_OCMODE_TOGGLE 0x00000030U
#define TIM_OCMODE_FORCED_INACTIVE 0x00000040U
#define TIM_OCMODE_FORCED_ACTIVE 0x00000050U
#define TIM_OCMODE_PWM1 0x00000060U
#define TIM_OCMODE_PWM2 0x00000070U

#define TIM_OCPOLARITY_HIGH 0x00000000U
#define TIM_OCPOLARITY_LOW 0x00000002U /* CC1P */
#define TIM_OCNPOLARITY_HIGH 0x00000000U
#define TIM_OCNPOLARITY_LOW 0x00000008U /* CC1NP */
#define TIM_OCFAST_DISABLE 0x00000000U
#define TIM_OCFAST_ENABLE 0x00000004U   /* OC1FE */
#define TIM_OCIDLESTATE_SET 0x00000100U /* OIS1 */
#define TIM_OCIDLESTATE_RESET 0x00000000U
#define TIM_OCNIDLESTATE_SET 0x00000200U /* OIS1N */
#define TIM_OCNIDLESTATE_RESET 0x00000000U

#define TIM_IT_UPDATE 0x00000001U /* DIER.UIE */
#define TIM_IT_CC1 0x00000002U
#define TIM_IT_CC2 0x00000004U
#define TIM_IT_CC3 0x00000008U
#define TIM_IT_CC4 0x00000010U
#define TIM_IT_COM 0x00000020U
#define TIM_IT_TRIGGER 0x00000040U
#define TIM_IT_BREAK 0x00000080U

#define TIM_FLAG_UPDATE 0x00000001U /* SR.UIF */
#define TIM_FLAG_CC1 0x00000002U
#define TIM_FLAG_CC2 0x00000004U
#define TIM_FLAG_CC3 0x00000008U
#define TIM_FLAG_CC4 0x00000010U
#define TIM_FLAG_COM 0x00000020U
#define TIM_FLAG_TRIGGER 0x00000040U
#define TIM_FLAG_BREAK 0x00000080U
#define TIM_FLAG_BREAK2 0x00000100U
#define TIM_FLAG_SYSTEM_BREAK 0x00002000U

/* Status flags are cleared by writing 0 (rc_w0); writing the complement leaves the others set. */
#define __HAL_TIM_CLEAR_FLAG(HANDLE, FLAG) ((HANDLE)->Instance->SR = ~(FLAG))
#define __HAL_TIM_ENABLE_IT(HANDLE, IT) ((HANDLE)->Instance->DIER = (HANDLE)->Instance->DIER | (IT))
#define __HAL_TIM_DISABLE_IT(HANDLE, IT) \
  ((HANDLE)->Instance->DIER = (HANDLE)->Instance->DIER & ~(IT))
/* Channels 1-4: CCR1..CCR4 are consecutive words. */
#define __HAL_TIM_SET_COMPARE(HANDLE, CHANNEL, COMPARE) \
  (*(&(HANDLE)->Instance->CCR1 + ((CHANNEL) >> 2U)) = (COMPARE))

/* Time base. Init: HAL_ERROR for a null handle; the first init of a handle (State RESET) runs
 * HAL_TIM_Base_MspInit. Writes counter mode, clock division, auto-reload buffering, ARR, PSC and
 * RCR, then forces an update event so the prescaler is loaded at once; that event raises the
 * update flag. Leaves the handle READY. A running counter keeps running. */
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim);
/* Enables the update interrupt and starts the counter; HAL_ERROR unless the handle is READY. */
HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim);

/* PWM: as HAL_TIM_Base_Init, with HAL_TIM_PWM_MspInit as the first-init hook. */
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim);
/* Programs mode, polarities, idle states, compare value and fast mode of one channel with its
 * output disabled, and turns on the compare preload, so a new compare value applies from the next
 * update event. HAL_BUSY if the handle is locked. */
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, TIM_OC_InitTypeDef* sConfig,
                                            uint32_t Channel);
/* Enables the channel output, the main output (timers with a break input) and the counter.
 * HAL_ERROR unless the channel is READY. */
HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t Channel);

/* For each raised status flag whose interrupt is enabled: clears the flag, then calls the
 * matching callback (update: HAL_TIM_PeriodElapsedCallback). Interrupt context. */
void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim);

/* Weak defaults, empty; the system replaces them by name. */
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim);
void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef* htim);
void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim);
void HAL_TIM_OC_DelayElapsedCallback(TIM_HandleTypeDef* htim);
void HAL_TIM_IC_CaptureCallback(TIM_HandleTypeDef* htim);
void HAL_TIM_PWM_PulseFinishedCallback(TIM_HandleTypeDef* htim);
void HAL_TIM_TriggerCallback(TIM_HandleTypeDef* htim);

#ifdef __cplusplus
}
#endif

#include "stm32g0xx_hal_tim_ex.h"

#endif /* STM32G0XX_HAL_TIM_H */
