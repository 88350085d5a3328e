/* DMA handle, referenced by the ADC, TIM and UART handles. No transfer runs through DMA in this
 * system, so the module offers the handle type only. */
#ifndef STM32G0XX_HAL_DMA_H
#define STM32G0XX_HAL_DMA_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __DMA_HandleTypeDef {
  void* Instance; /* DMA channel registers */
  void* Parent;   /* peripheral handle that owns this DMA handle */
  HAL_LockTypeDef Lock;
  volatile uint32_t State;
  volatile uint32_t ErrorCode;
} DMA_HandleTypeDef;

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_DMA_H */
