/* Common definitions of the HAL: status codes, the handle lock, the weak-binding attribute and
 * the few helpers every module header needs. Included first by every module header. */
#ifndef STM32G0XX_HAL_DEF_H
#define STM32G0XX_HAL_DEF_H

#include <stddef.h>
#include <stdint.h>

#include "stm32g0xx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every HAL operation that can fail. */
typedef enum {
  HAL_OK = 0x00U,
  HAL_ERROR = 0x01U,
  HAL_BUSY = 0x02U,
  HAL_TIMEOUT = 0x03U
} HAL_StatusTypeDef;

/* Per-handle lock: a handle found locked makes the operation return HAL_BUSY. */
typedef enum { HAL_UNLOCKED = 0x00U, HAL_LOCKED = 0x01U } HAL_LockTypeDef;

/* A time-out of HAL_MAX_DELAY means "wait without limit". */
#define HAL_MAX_DELAY 0xFFFFFFFFU

#ifndef UNUSED
#define UNUSED(X) (void)(X)
#endif

/* Default implementations the system replaces by defining a function of the same name. */
#ifndef __weak
#define __weak __attribute__((weak))
#endif

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_DEF_H */
