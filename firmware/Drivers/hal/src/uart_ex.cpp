// UART FIFO control: TX/RX thresholds (CR3.TXFTCFG/RXFTCFG) and FIFO mode (CR1.FIFOEN), each
// changed with the USART disabled and CR1 restored afterwards.
#include "reg.hpp"

namespace {

// USART1 and USART2 have the FIFO; USART3 and USART4 do not.
bool has_fifo(const USART_TypeDef* usart) {
  return usart == USART1 || usart == USART2;
}

// With UE cleared and under the handle lock: sets the CR3 field `cr3_field` to `cr3_value` (no
// CR3 write without a field) or, when `fifo_off`, turns FIFO mode off; CR1 is then written back
// as it was, less FIFOEN when `fifo_off`. One shared body for the three operations.
__attribute__((noinline)) HAL_StatusTypeDef with_usart_disabled(UART_HandleTypeDef* huart,
                                                                std::uint32_t cr3_field,
                                                                std::uint32_t cr3_value,
                                                                bool fifo_off) {
  UART_HandleTypeDef& h = *huart;
  if (!has_fifo(h.Instance)) return HAL_ERROR;
  if (!hal::try_lock(h.Lock)) return HAL_BUSY;
  h.gState = HAL_UART_STATE_BUSY;
  USART_TypeDef& usart = *h.Instance;
  const std::uint32_t cr1 = usart.CR1;
  hal::clear_bits(usart.CR1, USART_CR1_UE);
  if (cr3_field != 0) hal::modify(usart.CR3, cr3_field, cr3_value & cr3_field);
  if (fifo_off) {
    h.FifoMode = UART_FIFOMODE_DISABLE;
    h.NbTxDataToProcess = 1;
    h.NbRxDataToProcess = 1;
  }
  usart.CR1 = fifo_off ? cr1 & ~USART_CR1_FIFOEN : cr1;
  h.gState = HAL_UART_STATE_READY;
  hal::unlock(h.Lock);
  return HAL_OK;
}

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_UARTEx_SetTxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold) {
  return with_usart_disabled(huart, USART_CR3_TXFTCFG, Threshold, false);
}

HAL_StatusTypeDef HAL_UARTEx_SetRxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold) {
  return with_usart_disabled(huart, USART_CR3_RXFTCFG, Threshold, false);
}

HAL_StatusTypeDef HAL_UARTEx_DisableFifoMode(UART_HandleTypeDef* huart) {
  return with_usart_disabled(huart, 0U, 0U, true);
}

}  // extern "C"
