/* Extended timer features of TIM1: trigger outputs, master/slave mode, break and dead time. */
#ifndef STM32G0XX_HAL_TIM_EX_H
#define STM32G0XX_HAL_TIM_EX_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t MasterOutputTrigger;  /* TIM_TRGO_x: CR2.MMS */
  uint32_t MasterOutputTrigger2; /* TIM_TRGO2_x: CR2.MMS2 (TIM1) */
  uint32_t MasterSlaveMode;      /* TIM_MASTERSLAVEMODE_x: SMCR.MSM */
} TIM_MasterConfigTypeDef;

typedef struct {
  uint32_t OffStateRunMode;  /* TIM_OSSR_x */
  uint32_t OffStateIDLEMode; /* TIM_OSSI_x */
  uint32_t LockLevel;        /* TIM_LOCKLEVEL_x */
  uint32_t DeadTime;         /* DTG, 0..255 */
  uint32_t BreakState;       /* TIM_BREAK_x */
  uint32_t BreakPolarity;    /* TIM_BREAKPOLARITY_x */
  uint32_t BreakFilter;      /* BKF, 0..15 */
  uint32_t BreakAFMode;      /* TIM_BREAK_AFMODE_x */
  uint32_t Break2State;      /* TIM_BREAK2_x */
  uint32_t Break2Polarity;   /* TIM_BREAK2POLARITY_x */
  uint32_t Break2Filter;     /* BK2F, 0..15 */
  uint32_t Break2AFMode;     /* TIM_BREAK2_AFMODE_x */
  uint32_t AutomaticOutput;  /* TIM_AUTOMATICOUTPUT_x */
} TIM_BreakDeadTimeConfigTypeDef;

#define TIM_TRGO_RESET 0x00000000U /* CR2.MMS, bits 6:4 */
#define TIM_TRGO_ENABLE 0x00000010U
#define TIM_TRGO_UPDATE 0x00000020U
#define TIM_TRGO2_RESET 0x00000000U /* CR2.MMS2, bits 23:20 */
#define TIM_TRGO2_ENABLE 0x00100000U
#define TIM_TRGO2_UPDATE 0x00200000U
#define TIM_MASTERSLAVEMODE_DISABLE 0x00000000U
#define TIM_MASTERSLAVEMODE_ENABLE 0x00000080U /* SMCR.MSM */

#define TIM_OSSR_DISABLE 0x00000000U
#define TIM_OSSR_ENABLE 0x00000800U
#define TIM_OSSI_DISABLE 0x00000000U
#define TIM_OSSI_ENABLE 0x00000400U
#define TIM_LOCKLEVEL_OFF 0x00000000U
#define TIM_LOCKLEVEL_1 0x00000100U
#define TIM_LOCKLEVEL_2 0x00000200U
#define TIM_LOCKLEVEL_3 0x00000300U
#define TIM_BREAK_DISABLE 0x00000000U
#define TIM_BREAK_ENABLE 0x00001000U /* BKE */
#define TIM_BREAKPOLARITY_LOW 0x00000000U
#define TIM_BREAKPOLARITY_HIGH 0x00002000U /* BKP */
#define TIM_BREAK_AFMODE_INPUT 0x00000000U
#define TIM_BREAK_AFMODE_BIDIRECTIONAL 0x10000000U /* BKBID */
#define TIM_BREAK2_DISABLE 0x00000000U
#define TIM_BREAK2_ENABLE 0x01000000U /* BK2E */
#define TIM_BREAK2POLARITY_LOW 0x00000000U
#define TIM_BREAK2POLARITY_HIGH 0x02000000U /* BK2P */
#define TIM_BREAK2_AFMODE_INPUT 0x00000000U
#define TIM_BREAK2_AFMODE_BIDIRECTIONAL 0x20000000U /* BK2BID */
#define TIM_AUTOMATICOUTPUT_DISABLE 0x00000000U
#define TIM_AUTOMATICOUTPUT_ENABLE 0x00004000U /* AOE */

/* Writes the trigger-output selections and master/slave mode. HAL_BUSY if locked. */
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        TIM_MasterConfigTypeDef* sMasterConfig);
/* Writes BDTR in one store: dead time, lock level, off states, both break inputs and automatic
 * output. The main output enable (MOE) is left to HAL_TIM_PWM_Start. HAL_BUSY if locked. */
HAL_StatusTypeDef HAL_TIMEx_ConfigBreakDeadTime(
    TIM_HandleTypeDef* htim, TIM_BreakDeadTimeConfigTypeDef* sBreakDeadTimeConfig);

/* Weak defaults, empty. */
void HAL_TIMEx_CommutCallback(TIM_HandleTypeDef* htim);
void HAL_TIMEx_BreakCallback(TIM_HandleTypeDef* htim);
void HAL_TIMEx_Break2Callback(TIM_HandleTypeDef* htim);

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_TIM_EX_H */
