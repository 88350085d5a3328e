/* USART in asynchronous (UART) mode: frame format, baud-rate divider, enable handshake and
 * blocking transmission, following the USART chapter of the reference manual (CR1-CR3, BRR,
 * ISR, TDR, PRESC). */
#ifndef STM32G0XX_HAL_UART_H
#define STM32G0XX_HAL_UART_H

#include "stm32g0xx_hal_def.h"
#include "stm32g0xx_hal_dma.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t BaudRate;       /* bits per second */
  uint32_t WordLength;     /* UART_WORDLENGTH_x (parity bit included) */
  uint32_t StopBits;       /* UART_STOPBITS_x */
  uint32_t Parity;         /* UART_PARITY_x */
  uint32_t Mode;           /* UART_MODE_x */
  uint32_t HwFlowCtl;      /* UART_HWCONTROL_x */
  uint32_t OverSampling;   /* UART_OVERSAMPLING_x */
  uint32_t OneBitSampling; /* UART_ONE_BIT_SAMPLE_x */
  uint32_t ClockPrescaler; /* UART_PRESCALER_DIVx */
} UART_InitTypeDef;

typedef struct {
  uint32_t AdvFeatureInit; /* UART_ADVFEATURE_x, OR-ed: which of the fields below apply */
  uint32_t TxPinLevelInvert;
  uint32_t RxPinLevelInvert;
  uint32_t DataInvert;
  uint32_t Swap;
  uint32_t OverrunDisable;
  uint32_t DMADisableonRxError;
  uint32_t AutoBaudRateEnable;
  uint32_t AutoBaudRateMode;
  uint32_t MSBFirst;
} UART_AdvFeatureInitTypeDef;

/* gState / RxState values. */
typedef uint32_t HAL_UART_StateTypeDef;
#define HAL_UART_STATE_RESET 0x00000000U
#define HAL_UART_STATE_READY 0x00000020U
#define HAL_UART_STATE_BUSY 0x00000024U
#define HAL_UART_STATE_BUSY_TX 0x00000021U
#define HAL_UART_STATE_BUSY_RX 0x00000022U
#define HAL_UART_STATE_BUSY_TX_RX 0x00000023U
#define HAL_UART_STATE_TIMEOUT 0x000000A0U
#define HAL_UART_STATE_ERROR 0x000000E0U

typedef uint32_t HAL_UART_RxTypeTypeDef;
#define HAL_UART_RECEPTION_STANDARD 0x00000000U

typedef struct __UART_HandleTypeDef {
  USART_TypeDef* Instance;
  UART_InitTypeDef Init;
  UART_AdvFeatureInitTypeDef AdvancedInit;
  const uint8_t* pTxBuffPtr;
  uint16_t TxXferSize;
  volatile uint16_t TxXferCount;
  uint8_t* pRxBuffPtr;
  uint16_t RxXferSize;
  volatile uint16_t RxXferCount;
  uint16_t Mask;     /* data bits of a received frame */
  uint32_t FifoMode; /* UART_FIFOMODE_x */
  uint16_t NbRxDataToProcess;
  uint16_t NbTxDataToProcess;
  volatile HAL_UART_RxTypeTypeDef ReceptionType;
  DMA_HandleTypeDef* hdmatx;
  DMA_HandleTypeDef* hdmarx;
  HAL_LockTypeDef Lock;
  volatile HAL_UART_StateTypeDef gState;  /* global and transmit state */
  volatile HAL_UART_StateTypeDef RxState; /* receive state */
  volatile uint32_t ErrorCode;
} UART_HandleTypeDef;

#define HAL_UART_ERROR_NONE 0x00000000U

#define UART_WORDLENGTH_7B 0x10000000U /* CR1.M1 */
#define UART_WORDLENGTH_8B 0x00000000U
#define UART_WORDLENGTH_9B 0x00001000U /* CR1.M0 */

#define UART_STOPBITS_0_5 0x00001000U /* CR2.STOP */
#define UART_STOPBITS_1 0x00000000U
#define UART_STOPBITS_1_5 0x00003000U
#define UART_STOPBITS_2 0x00002000U

#define UART_PARITY_NONE 0x00000000U
#define UART_PARITY_EVEN 0x00000400U /* CR1.PCE */
#define UART_PARITY_ODD 0x00000600U  /* CR1.PCE | CR1.PS */

#define UART_MODE_RX 0x00000004U /* CR1.RE */
#define UART_MODE_TX 0x00000008U /* CR1.TE */
#define UART_MODE_TX_RX 0x0000000CU

#define UART_HWCONTROL_NONE 0x00000000U
#define UART_HWCONTROL_RTS 0x00000100U /* CR3.RTSE */
#define UART_HWCONTROL_CTS 0x00000200U /* CR3.CTSE */
#define UART_HWCONTROL_RTS_CTS 0x00000300U

#define UART_OVERSAMPLING_16 0x00000000U
#define UART_OVERSAMPLING_8 0x00008000U /* CR1.OVER8 */

#define UART_ONE_BIT_SAMPLE_DISABLE 0x00000000U
#define UART_ONE_BIT_SAMPLE_ENABLE 0x00000800U /* CR3.ONEBIT */

#define UART_PRESCALER_DIV1 0x00000000U /* PRESC codes */
#define UART_PRESCALER_DIV2 0x00000001U
#define UART_PRESCALER_DIV4 0x00000002U
#define UART_PRESCALER_DIV6 0x00000003U
#define UART_PRESCALER_DIV8 0x00000004U
#define UART_PRESCALER_DIV10 0x00000005U
#define UART_PRESCALER_DIV12 0x00000006U
#define UART_PRESCALER_DIV16 0x00000007U
#define UART_PRESCALER_DIV32 0x00000008U
#define UART_PRESCALER_DIV64 0x00000009U
#define UART_PRESCALER_DIV128 0x0000000AU
#define UART_PRESCALER_DIV256 0x0000000BU

#define UART_ADVFEATURE_NO_INIT 0x00000000U
#define UART_ADVFEATURE_TXINVERT_INIT 0x00000001U
#define UART_ADVFEATURE_RXINVERT_INIT 0x00000002U
#define UART_ADVFEATURE_DATAINVERT_INIT 0x00000004U
#define UART_ADVFEATURE_SWAP_INIT 0x00000008U
#define UART_ADVFEATURE_RXOVERRUNDISABLE_INIT 0x00000010U
#define UART_ADVFEATURE_DMADISABLEONERROR_INIT 0x00000020U
#define UART_ADVFEATURE_MSBFIRST_INIT 0x00000080U
#define UART_ADVFEATURE_TXINV_ENABLE 0x00020000U         /* CR2.TXINV */
#define UART_ADVFEATURE_RXINV_ENABLE 0x00010000U         /* CR2.RXINV */
#define UART_ADVFEATURE_DATAINV_ENABLE 0x00040000U       /* CR2.DATAINV */
#define UART_ADVFEATURE_SWAP_ENABLE 0x00008000U          /* CR2.SWAP */
#define UART_ADVFEATURE_OVERRUN_DISABLE 0x00001000U      /* CR3.OVRDIS */
#define UART_ADVFEATURE_DMA_DISABLEONRXERROR 0x00002000U /* CR3.DDRE */
#define UART_ADVFEATURE_MSBFIRST_ENABLE 0x00080000U      /* CR2.MSBFIRST */

#define UART_FIFOMODE_DISABLE 0x00000000U
#define UART_FIFOMODE_ENABLE 0x20000000U /* CR1.FIFOEN */

/* Limits of the computed BRR value. */
#define UART_BRR_MIN 0x10U
#define UART_BRR_MAX 0xFFFFU

/* Longest wait, in HAL ticks (ms), for the transmitter and receiver to acknowledge their enable
 * (ISR.TEACK / REACK). Both follow within one bit time of UE; a second covers every baud rate a
 * serial line really uses, and a fault is reported instead of hanging the start-up. */
#define HAL_UART_TIMEOUT_VALUE 1000U

/* First init of a handle (gState RESET) runs HAL_UART_MspInit. With the USART disabled, writes
 * frame format, oversampling, prescaler and the baud-rate divider computed from the selected
 * kernel clock, then enables it and waits for TEACK/REACK (HAL_UART_TIMEOUT_VALUE). HAL_ERROR for
 * a null handle or a divider out of [UART_BRR_MIN, UART_BRR_MAX]; HAL_TIMEOUT if the enable is
 * not acknowledged. Blocking. */
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);

/* Sends Size bytes (9-bit frames: Size half-words) by polling TXE, then waits for TC. Timeout is
 * in ms for each wait; HAL_MAX_DELAY waits without limit. HAL_BUSY unless gState is READY;
 * HAL_ERROR for no data. Blocking, thread context. */
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size,
                                    uint32_t Timeout);

/* Weak default, empty; the system replaces it by name. */
void HAL_UART_MspInit(UART_HandleTypeDef* huart);

#ifdef __cplusplus
}
#endif

#include "stm32g0xx_hal_uart_ex.h"

#endif /* STM32G0XX_HAL_UART_H */
