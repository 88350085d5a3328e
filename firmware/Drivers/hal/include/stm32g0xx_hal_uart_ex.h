/* UART FIFO control (USART1 and USART2): thresholds and FIFO mode. */
#ifndef STM32G0XX_HAL_UART_EX_H
#define STM32G0XX_HAL_UART_EX_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UART_TXFIFO_THRESHOLD_1_8 0x00000000U /* CR3.TXFTCFG, bits 31:29 */
#define UART_TXFIFO_THRESHOLD_1_4 0x20000000U
#define UART_TXFIFO_THRESHOLD_1_2 0x40000000U
#define UART_TXFIFO_THRESHOLD_3_4 0x60000000U
#define UART_TXFIFO_THRESHOLD_7_8 0x80000000U
#define UART_TXFIFO_THRESHOLD_8_8 0xA0000000U

#define UART_RXFIFO_THRESHOLD_1_8 0x00000000U /* CR3.RXFTCFG, bits 27:25 */
#define UART_RXFIFO_THRESHOLD_1_4 0x02000000U
#define UART_RXFIFO_THRESHOLD_1_2 0x04000000U
#define UART_RXFIFO_THRESHOLD_3_4 0x06000000U
#define UART_RXFIFO_THRESHOLD_7_8 0x08000000U
#define UART_RXFIFO_THRESHOLD_8_8 0x0A000000U

/* Each writes its setting with the USART briefly disabled and restores CR1 afterwards.
 * HAL_BUSY if locked; HAL_ERROR for an instance without a FIFO. */
HAL_StatusTypeDef HAL_UARTEx_SetTxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold);
HAL_StatusTypeDef HAL_UARTEx_SetRxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold);
/* Clears CR1.FIFOEN and records UART_FIFOMODE_DISABLE in the handle's FifoMode. */
HAL_StatusTypeDef HAL_UARTEx_DisableFifoMode(UART_HandleTypeDef* huart);

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_UART_EX_H */
