/* Flash interface: wait states, prefetch and instruction cache (FLASH_ACR). Programming and
 * erasing are not part of this HAL. */
#ifndef STM32G0XX_HAL_FLASH_H
#define STM32G0XX_HAL_FLASH_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FLASH_LATENCY_0 0x00000000U /* LATENCY field, bits 2:0 */
#define FLASH_LATENCY_1 0x00000001U
#define FLASH_LATENCY_2 0x00000002U

#define __HAL_FLASH_SET_LATENCY(LATENCY) \
  (FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY) | (LATENCY))
#define __HAL_FLASH_GET_LATENCY() (FLASH->ACR & FLASH_ACR_LATENCY)
#define __HAL_FLASH_PREFETCH_BUFFER_ENABLE() (FLASH->ACR = FLASH->ACR | FLASH_ACR_PRFTEN)
#define __HAL_FLASH_PREFETCH_BUFFER_DISABLE() (FLASH->ACR = FLASH->ACR & ~FLASH_ACR_PRFTEN)
#define __HAL_FLASH_INSTRUCTION_CACHE_ENABLE() (FLASH->ACR = FLASH->ACR | FLASH_ACR_ICEN)
#define __HAL_FLASH_INSTRUCTION_CACHE_DISABLE() (FLASH->ACR = FLASH->ACR & ~FLASH_ACR_ICEN)

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_FLASH_H */
