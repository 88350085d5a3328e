// USART in UART mode: frame format and baud-rate divider written while disabled (CR1-CR3, PRESC,
// BRR), the enable handshake (ISR.TEACK/REACK), blocking transmission (TXE, TC) and the weak hook.
#include <cstddef>
#include <iterator>

#include "reg.hpp"

namespace {
static_assert(std::is_standard_layout_v<UART_HandleTypeDef>);

constexpr std::uint16_t kPrescalerDivisor[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};

// Kernel clock of the instance before its prescaler, as RCC_CCIPR selects it.
std::uint32_t kernel_clock(const USART_TypeDef* usart) {
  std::uint32_t selection = 0;
  if (usart == USART1) {
    selection = hal::read(RCC->CCIPR, RCC_CCIPR_USART1SEL);
  } else if (usart == USART2) {
    selection = hal::read(RCC->CCIPR, RCC_CCIPR_USART2SEL);
  }
  switch (selection) {
    case 1:
      return HAL_RCC_GetSysClockFreq();
    case 2:
      return HSI_VALUE;
    case 3:
      return LSE_VALUE;
    default:
      return HAL_RCC_GetPCLK1Freq();
  }
}

HAL_StatusTypeDef set_config(UART_HandleTypeDef& h) {
  USART_TypeDef& usart = *h.Instance;
  const UART_InitTypeDef& init = h.Init;
  if (init.BaudRate == 0 || init.ClockPrescaler >= std::size(kPrescalerDivisor)) return HAL_ERROR;
  hal::modify(usart.CR1,
              USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE |
                  USART_CR1_RE | USART_CR1_OVER8,
              init.WordLength | init.Parity | init.Mode | init.OverSampling);
  hal::modify(usart.CR2, USART_CR2_STOP, init.StopBits & USART_CR2_STOP);
  hal::modify(usart.CR3, USART_CR3_RTSE | USART_CR3_CTSE | USART_CR3_ONEBIT,
              init.HwFlowCtl | init.OneBitSampling);
  hal::modify(usart.PRESC, USART_PRESC_PRESCALER, init.ClockPrescaler);
  // Rounded to the nearest divider: (f + baud / 2) / baud.
  const std::uint32_t clock = kernel_clock(&usart) / kPrescalerDivisor[init.ClockPrescaler];
  const std::uint32_t baud = init.BaudRate;
  std::uint32_t divider;
  std::uint32_t brr;
  if (init.OverSampling == UART_OVERSAMPLING_8) {
    // With 8-fold oversampling BRR[2:0] holds USARTDIV[3:0] / 2 and BRR[3] stays 0.
    divider = (2U * clock + baud / 2U) / baud;
    brr = (divider & 0xFFF0U) | ((divider & 0xFU) >> 1U);
  } else {
    divider = (clock + baud / 2U) / baud;
    brr = divider;
  }
  if (divider < UART_BRR_MIN || divider > UART_BRR_MAX) return HAL_ERROR;
  usart.BRR = brr;
  h.NbTxDataToProcess = 1;
  h.NbRxDataToProcess = 1;
  return HAL_OK;
}

// One advanced feature: its AdvFeatureInit bit, the member of UART_AdvFeatureInitTypeDef that
// holds its value, and the one-bit field it sets in CR2 or CR3.
struct AdvancedFeature {
  std::uint32_t UART_AdvFeatureInitTypeDef::*value;
  std::uint8_t init_bit;
  bool in_cr3;
  std::uint8_t field_pos;
};
constexpr AdvancedFeature kAdvancedFeatures[] = {
    {&UART_AdvFeatureInitTypeDef::TxPinLevelInvert, UART_ADVFEATURE_TXINVERT_INIT, false,
     USART_CR2_TXINV_Pos},
    {&UART_AdvFeatureInitTypeDef::RxPinLevelInvert, UART_ADVFEATURE_RXINVERT_INIT, false,
     USART_CR2_RXINV_Pos},
    {&UART_AdvFeatureInitTypeDef::DataInvert, UART_ADVFEATURE_DATAINVERT_INIT, false,
     USART_CR2_DATAINV_Pos},
    {&UART_AdvFeatureInitTypeDef::Swap, UART_ADVFEATURE_SWAP_INIT, false, USART_CR2_SWAP_Pos},
    {&UART_AdvFeatureInitTypeDef::OverrunDisable, UART_ADVFEATURE_RXOVERRUNDISABLE_INIT, true,
     USART_CR3_OVRDIS_Pos},
    {&UART_AdvFeatureInitTypeDef::DMADisableonRxError, UART_ADVFEATURE_DMADISABLEONERROR_INIT, true,
     USART_CR3_DDRE_Pos},
    {&UART_AdvFeatureInitTypeDef::MSBFirst, UART_ADVFEATURE_MSBFIRST_INIT, false,
     USART_CR2_MSBFIRST_Pos},
};
static_assert(USART_CR2_TXINV == 1U << USART_CR2_TXINV_Pos &&
              USART_CR2_RXINV == 1U << USART_CR2_RXINV_Pos &&
              USART_CR2_DATAINV == 1U << USART_CR2_DATAINV_Pos &&
              USART_CR2_SWAP == 1U << USART_CR2_SWAP_Pos &&
              USART_CR3_OVRDIS == 1U << USART_CR3_OVRDIS_Pos &&
              USART_CR3_DDRE == 1U << USART_CR3_DDRE_Pos &&
              USART_CR2_MSBFIRST == 1U << USART_CR2_MSBFIRST_Pos);

// Out of line: inlined, its loop would keep HAL_UART_Init's registers busy for a rare path.
[[gnu::noinline]] void set_advanced_features(UART_HandleTypeDef& h) {
  USART_TypeDef& usart = *h.Instance;
  const UART_AdvFeatureInitTypeDef& adv = h.AdvancedInit;
  for (const AdvancedFeature& feature : kAdvancedFeatures) {
    if ((adv.AdvFeatureInit & feature.init_bit) == 0) continue;
    const std::uint32_t field = 1U << feature.field_pos;
    hal::modify(feature.in_cr3 ? usart.CR3 : usart.CR2, field, adv.*feature.value & field);
  }
}

HAL_StatusTypeDef wait_flag(const USART_TypeDef& usart, std::uint32_t flag, std::uint32_t timeout) {
  return hal::wait_field(usart.ISR, flag, flag, timeout);
}

// After UE: the transmitter and receiver report that they took their enable bits.
HAL_StatusTypeDef check_idle_state(UART_HandleTypeDef& h) {
  USART_TypeDef& usart = *h.Instance;
  h.ErrorCode = HAL_UART_ERROR_NONE;
  if (hal::any_set(usart.CR1, USART_CR1_TE) &&
      wait_flag(usart, USART_ISR_TEACK, HAL_UART_TIMEOUT_VALUE) != HAL_OK) {
    h.gState = HAL_UART_STATE_READY;
    hal::unlock(h.Lock);
    return HAL_TIMEOUT;
  }
  if (hal::any_set(usart.CR1, USART_CR1_RE) &&
      wait_flag(usart, USART_ISR_REACK, HAL_UART_TIMEOUT_VALUE) != HAL_OK) {
    h.RxState = HAL_UART_STATE_READY;
    hal::unlock(h.Lock);
    return HAL_TIMEOUT;
  }
  h.gState = HAL_UART_STATE_READY;
  h.RxState = HAL_UART_STATE_READY;
  h.ReceptionType = HAL_UART_RECEPTION_STANDARD;
  hal::unlock(h.Lock);
  return HAL_OK;
}

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart) {
  if (huart == nullptr) return HAL_ERROR;
  UART_HandleTypeDef& h = *huart;
  if (h.gState == HAL_UART_STATE_RESET) {
    h.Lock = HAL_UNLOCKED;
    HAL_UART_MspInit(huart);
  }
  h.gState = HAL_UART_STATE_BUSY;
  USART_TypeDef& usart = *h.Instance;
  // Frame format, oversampling and divider may change only while the USART is disabled.
  hal::clear_bits(usart.CR1, USART_CR1_UE);
  if (h.AdvancedInit.AdvFeatureInit != UART_ADVFEATURE_NO_INIT) set_advanced_features(h);
  if (set_config(h) != HAL_OK) return HAL_ERROR;
  // Asynchronous mode: no LIN, clock output, smartcard, half-duplex or IrDA.
  hal::clear_bits(usart.CR2, USART_CR2_LINEN | USART_CR2_CLKEN);
  hal::clear_bits(usart.CR3, USART_CR3_SCEN | USART_CR3_HDSEL | USART_CR3_IREN);
  hal::set_bits(usart.CR1, USART_CR1_UE);
  return check_idle_state(h);
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size,
                                    uint32_t Timeout) {
  UART_HandleTypeDef& h = *huart;
  if (h.gState != HAL_UART_STATE_READY) return HAL_BUSY;
  if (pData == nullptr || Size == 0) return HAL_ERROR;
  USART_TypeDef& usart = *h.Instance;
  h.ErrorCode = HAL_UART_ERROR_NONE;
  h.gState = HAL_UART_STATE_BUSY_TX;
  h.pTxBuffPtr = pData;
  h.TxXferSize = Size;
  h.TxXferCount = Size;
  // 9 data bits without parity take two buffer bytes per frame (low byte first).
  const bool nine_bits =
      h.Init.WordLength == UART_WORDLENGTH_9B && h.Init.Parity == UART_PARITY_NONE;
  const uint8_t* next = pData;
  while (h.TxXferCount != 0) {
    if (wait_flag(usart, USART_ISR_TXE_TXFNF, Timeout) != HAL_OK) {
      h.gState = HAL_UART_STATE_READY;
      return HAL_TIMEOUT;
    }
    if (nine_bits) {
      usart.TDR = (std::uint32_t(next[0]) | (std::uint32_t(next[1]) << 8U)) & 0x1FFU;
      next += 2;
    } else {
      usart.TDR = *next++;
    }
    h.TxXferCount = std::uint16_t(h.TxXferCount - 1U);
  }
  // Done only when the last stop bit has left the shift register.
  if (wait_flag(usart, USART_ISR_TC, Timeout) != HAL_OK) {
    h.gState = HAL_UART_STATE_READY;
    return HAL_TIMEOUT;
  }
  h.gState = HAL_UART_STATE_READY;
  return HAL_OK;
}

__weak void HAL_UART_MspInit(UART_HandleTypeDef* huart) {
  UNUSED(huart);
}

}  // extern "C"
