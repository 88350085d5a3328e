// UART FIFO control: TX/RX thresholds (CR3.TXFTCFG/RXFTCFG) and FIFO mode (CR1.FIFOEN), each
// changed with the USART disabled and CR1 restored afterwards.
#include "reg.hpp"

namespace {

// USART1 and USART2 have the FIFO; USART3 and USART4 do not.
bool has_fifo(const USART_TypeDef* usart) {
  return usart == USART1 || usart == USART2;
}

// Runs `change` on the instance's registers with UE cleared, under the handle lock; CR1 is then
// written back with `cr1_clear` removed.
template <class Change>
HAL_StatusTypeDef with_usart_disabled(UART_HandleTypeDef* huart, std::uint32_t cr1_clear,
                                      Change change) {
  UART_HandleTypeDef& h = *huart;
  if (!has_fifo(h.Instance)) return HAL_ERROR;
  if (!hal::try_lock(h.Lock)) return HAL_BUSY;
  h.gState = HAL_UART_STATE_BUSY;
  USART_TypeDef& usart = *h.Instance;
  const std::uint32_t cr1 = usart.CR1;
  hal::clear_bits(usart.CR1, USART_CR1_UE);
  change(h, usart);
  usart.CR1 = cr1 & ~cr1_clear;
  h.gState = HAL_UART_STATE_READY;
  hal::unlock(h.Lock);
  return HAL_OK;
}

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_UARTEx_SetTxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold) {
  return with_usart_disabled(huart, 0U, [Threshold](UART_HandleTypeDef&, USART_TypeDef& usart) {
    hal::modify(usart.CR3, USART_CR3_TXFTCFG, Threshold & USART_CR3_TXFTCFG);
  });
}

HAL_StatusTypeDef HAL_UARTEx_SetRxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold) {
  return with_usart_disabled(huart, 0U, [Threshold](UART_HandleTypeDef&, USART_TypeDef& usart) {
    hal::modify(usart.CR3, USART_CR3_RXFTCFG, Threshold & USART_CR3_RXFTCFG);
  });
}

HAL_StatusTypeDef HAL_UARTEx_DisableFifoMode(UART_HandleTypeDef* huart) {
  return with_usart_disabled(huart, USART_CR1_FIFOEN, [](UART_HandleTypeDef& h, USART_TypeDef&) {
    h.FifoMode = UART_FIFOMODE_DISABLE;
    h.NbTxDataToProcess = 1;
    h.NbRxDataToProcess = 1;
  });
}

}  // extern "C"
