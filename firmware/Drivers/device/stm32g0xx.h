/* Entry point of the device layer for the STM32G0 family; this project builds for the STM32G070xx
 * only. Besides the device header it gives the register access macros the HAL is written with. */
#ifndef NIVARA_STM32G0XX_H
#define NIVARA_STM32G0XX_H

#if !defined(STM32G070xx)
#define STM32G070xx
#endif

#include "stm32g070xx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { RESET = 0U, SET = !RESET } FlagStatus, ITStatus;
typedef enum { DISABLE = 0U, ENABLE = !DISABLE } FunctionalState;
#define IS_FUNCTIONAL_STATE(STATE) (((STATE) == DISABLE) || ((STATE) == ENABLE))
typedef enum { SUCCESS = 0U, ERROR = !SUCCESS } ErrorStatus;

/* Register access. Each reads and writes the register exactly once per use of REG. */
#define SET_BIT(REG, BIT) ((REG) |= (BIT))
#define CLEAR_BIT(REG, BIT) ((REG) &= ~(BIT))
#define READ_BIT(REG, BIT) ((REG) & (BIT))
#define CLEAR_REG(REG) ((REG) = (0x0))
#define WRITE_REG(REG, VAL) ((REG) = (VAL))
#define READ_REG(REG) ((REG))
#define MODIFY_REG(REG, CLEARMASK, SETMASK) \
  WRITE_REG((REG), (((READ_REG(REG)) & (~(CLEARMASK))) | (SETMASK)))
#define POSITION_VAL(VAL) (__builtin_ctz(VAL))

#ifdef __cplusplus
}
#endif

#endif /* NIVARA_STM32G0XX_H */
