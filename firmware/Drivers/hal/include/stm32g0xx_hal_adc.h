/* ADC1: regulator, configuration, regular channel sequence, software-started conversions,
 * following the ADC chapter of the reference manual (ISR, CR, CFGR1, CFGR2, SMPR, CHSELR, DR). */
#ifndef STM32G0XX_HAL_ADC_H
#define STM32G0XX_HAL_ADC_H

#include "stm32g0xx_hal_def.h"
#include "stm32g0xx_hal_dma.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t Ratio;         /* ADC_OVERSAMPLING_RATIO_x: CFGR2.OVSR */
  uint32_t RightBitShift; /* ADC_RIGHTBITSHIFT_x: CFGR2.OVSS */
  uint32_t TriggeredMode; /* ADC_TRIGGEREDMODE_x: CFGR2.TOVS */
} ADC_OversamplingTypeDef;

typedef struct {
  uint32_t ClockPrescaler;               /* ADC_CLOCK_x */
  uint32_t Resolution;                   /* ADC_RESOLUTION_x */
  uint32_t DataAlign;                    /* ADC_DATAALIGN_x */
  uint32_t ScanConvMode;                 /* ADC_SCAN_x */
  uint32_t EOCSelection;                 /* ADC_EOC_x */
  FunctionalState LowPowerAutoWait;      /* CFGR1.WAIT */
  FunctionalState LowPowerAutoPowerOff;  /* CFGR1.AUTOFF */
  FunctionalState ContinuousConvMode;    /* CFGR1.CONT */
  uint32_t NbrOfConversion;              /* sequence length with ADC_SCAN_ENABLE, 1..8 */
  FunctionalState DiscontinuousConvMode; /* CFGR1.DISCEN */
  uint32_t ExternalTrigConv;             /* ADC_EXTERNALTRIG_x / ADC_SOFTWARE_START */
  uint32_t ExternalTrigConvEdge;         /* ADC_EXTERNALTRIGCONVEDGE_x */
  FunctionalState DMAContinuousRequests; /* CFGR1.DMACFG */
  uint32_t Overrun;                      /* ADC_OVR_x */
  uint32_t SamplingTimeCommon1;          /* ADC_SAMPLETIME_x: SMPR.SMP1 */
  uint32_t SamplingTimeCommon2;          /* ADC_SAMPLETIME_x: SMPR.SMP2 */
  FunctionalState OversamplingMode;      /* CFGR2.OVSE */
  ADC_OversamplingTypeDef Oversampling;
  uint32_t TriggerFrequencyMode; /* ADC_TRIGGER_FREQ_x: CFGR2.LFTRIG */
} ADC_InitTypeDef;

typedef struct {
  uint32_t Channel;      /* ADC_CHANNEL_x */
  uint32_t Rank;         /* ADC_REGULAR_RANK_x, or ADC_RANK_NONE to remove the channel */
  uint32_t SamplingTime; /* ADC_SAMPLINGTIME_COMMON_x */
} ADC_ChannelConfTypeDef;

typedef struct __ADC_HandleTypeDef {
  ADC_TypeDef* Instance;
  ADC_InitTypeDef Init;
  DMA_HandleTypeDef* DMA_Handle;
  HAL_LockTypeDef Lock;
  volatile uint32_t State;     /* HAL_ADC_STATE_x, OR-ed */
  volatile uint32_t ErrorCode; /* HAL_ADC_ERROR_x, OR-ed */
  uint32_t ADCGroupRegularSequencerRanks;
} ADC_HandleTypeDef;

#define HAL_ADC_STATE_RESET 0x00000000U
#define HAL_ADC_STATE_READY 0x00000001U
#define HAL_ADC_STATE_BUSY_INTERNAL 0x00000002U
#define HAL_ADC_STATE_TIMEOUT 0x00000004U
#define HAL_ADC_STATE_ERROR_INTERNAL 0x00000010U
#define HAL_ADC_STATE_ERROR_CONFIG 0x00000020U
#define HAL_ADC_STATE_ERROR_DMA 0x00000040U
#define HAL_ADC_STATE_REG_BUSY 0x00000100U
#define HAL_ADC_STATE_REG_EOC 0x00000200U
#define HAL_ADC_STATE_REG_OVR 0x00000400U
#define HAL_ADC_STATE_REG_EOSMP 0x00000800U

#define HAL_ADC_ERROR_NONE 0x00U
#define HAL_ADC_ERROR_INTERNAL 0x01U
#define HAL_ADC_ERROR_OVR 0x02U
#define HAL_ADC_ERROR_DMA 0x04U

#define ADC_CLOCK_ASYNC_DIV1 0x00000000U /* CCR.PRESC, bits 21:18, with CKMODE = 00 */
#define ADC_CLOCK_ASYNC_DIV2 0x00040000U
#define ADC_CLOCK_ASYNC_DIV4 0x00080000U
#define ADC_CLOCK_ASYNC_DIV6 0x000C0000U
#define ADC_CLOCK_ASYNC_DIV8 0x00100000U
#define ADC_CLOCK_ASYNC_DIV10 0x00140000U
#define ADC_CLOCK_ASYNC_DIV12 0x00180000U
#define ADC_CLOCK_ASYNC_DIV16 0x001C0000U
#define ADC_CLOCK_ASYNC_DIV32 0x00200000U
#define ADC_CLOCK_ASYNC_DIV64 0x00240000U
#define ADC_CLOCK_ASYNC_DIV128 0x00280000U
#define ADC_CLOCK_ASYNC_DIV256 0x002C0000U
#define ADC_CLOCK_SYNC_PCLK_DIV1 0xC0000000U /* CFGR2.CKMODE, bits 31:30 */
#define ADC_CLOCK_SYNC_PCLK_DIV2 0x40000000U
#define ADC_CLOCK_SYNC_PCLK_DIV4 0x80000000U

#define ADC_RESOLUTION_12B 0x00000000U /* CFGR1.RES */
#define ADC_RESOLUTION_10B 0x00000008U
#define ADC_RESOLUTION_8B 0x00000010U
#define ADC_RESOLUTION_6B 0x00000018U

#define ADC_DATAALIGN_RIGHT 0x00000000U
#define ADC_DATAALIGN_LEFT 0x00000020U /* CFGR1.ALIGN */

/* Disabled: channels are taken from the CHSELR bitmap in channel order. Enabled: CHSELR holds an
 * ordered sequence of up to 8 ranks (CHSELRMOD = 1). */
#define ADC_SCAN_DISABLE 0x00000000U
#define ADC_SCAN_ENABLE 0x00200000U /* CFGR1.CHSELRMOD */

#define ADC_EOC_SINGLE_CONV 0x00000004U /* ISR.EOC */
#define ADC_EOC_SEQ_CONV 0x00000008U    /* ISR.EOS */

/* With ADC_EXTERNALTRIGCONVEDGE_NONE the conversion is started by software and the trigger
 * selection is not applied. */
#define ADC_SOFTWARE_START 0x00000000U
#define ADC_EXTERNALTRIG_T1_TRGO2 0x00000000U /* CFGR1.EXTSEL */
#define ADC_EXTERNALTRIG_T1_CC4 0x00000040U
#define ADC_EXTERNALTRIG_T3_TRGO 0x000000C0U
#define ADC_EXTERNALTRIG_T15_TRGO 0x00000100U
#define ADC_EXTERNALTRIG_T6_TRGO 0x00000140U
#define ADC_EXTERNALTRIG_EXT_IT11 0x000001C0U

#define ADC_EXTERNALTRIGCONVEDGE_NONE 0x00000000U /* CFGR1.EXTEN */
#define ADC_EXTERNALTRIGCONVEDGE_RISING 0x00000400U
#define ADC_EXTERNALTRIGCONVEDGE_FALLING 0x00000800U
#define ADC_EXTERNALTRIGCONVEDGE_RISINGFALLING 0x00000C00U

#define ADC_OVR_DATA_PRESERVED 0x00000000U
#define ADC_OVR_DATA_OVERWRITTEN 0x00001000U /* CFGR1.OVRMOD */

#define ADC_SAMPLETIME_1CYCLE_5 0x00000000U /* SMPR.SMPx codes */
#define ADC_SAMPLETIME_3CYCLES_5 0x00000001U
#define ADC_SAMPLETIME_7CYCLES_5 0x00000002U
#define ADC_SAMPLETIME_12CYCLES_5 0x00000003U
#define ADC_SAMPLETIME_19CYCLES_5 0x00000004U
#define ADC_SAMPLETIME_39CYCLES_5 0x00000005U
#define ADC_SAMPLETIME_79CYCLES_5 0x00000006U
#define ADC_SAMPLETIME_160CYCLES_5 0x00000007U

#define ADC_OVERSAMPLING_RATIO_2 0x00000000U /* CFGR2.OVSR, bits 4:2 */
#define ADC_OVERSAMPLING_RATIO_4 0x00000004U
#define ADC_OVERSAMPLING_RATIO_8 0x00000008U
#define ADC_OVERSAMPLING_RATIO_16 0x0000000CU
#define ADC_OVERSAMPLING_RATIO_32 0x00000010U
#define ADC_OVERSAMPLING_RATIO_64 0x00000014U
#define ADC_OVERSAMPLING_RATIO_128 0x00000018U
#define ADC_OVERSAMPLING_RATIO_256 0x0000001CU
#define ADC_RIGHTBITSHIFT_NONE 0x00000000U /* CFGR2.OVSS, bits 8:5 */
#define ADC_RIGHTBITSHIFT_1 0x00000020U
#define ADC_RIGHTBITSHIFT_2 0x00000040U
#define ADC_RIGHTBITSHIFT_3 0x00000060U
#define ADC_RIGHTBITSHIFT_4 0x00000080U
#define ADC_RIGHTBITSHIFT_5 0x000000A0U
#define ADC_RIGHTBITSHIFT_6 0x000000C0U
#define ADC_RIGHTBITSHIFT_7 0x000000E0U
#define ADC_RIGHTBITSHIFT_8 0x00000100U
#define ADC_TRIGGEREDMODE_SINGLE_TRIGGER 0x00000000U
#define ADC_TRIGGEREDMODE_MULTI_TRIGGER 0x00000200U /* CFGR2.TOVS */

#define ADC_TRIGGER_FREQ_HIGH 0x00000000U
#define ADC_TRIGGER_FREQ_LOW 0x20000000U /* CFGR2.LFTRIG */

/* Channel encoding: bits 30:26 the channel number, bits 18:0 its CHSELR bitmap bit. */
#define ADC_CHANNEL_0 0x00000001U
#define ADC_CHANNEL_1 0x04000002U
#define ADC_CHANNEL_2 0x08000004U
#define ADC_CHANNEL_3 0x0C000008U
#define ADC_CHANNEL_4 0x10000010U
#define ADC_CHANNEL_5 0x14000020U
#define ADC_CHANNEL_6 0x18000040U
#define ADC_CHANNEL_7 0x1C000080U

/* Rank n is the bit offset of sequence slot SQn in CHSELR. */
#define ADC_REGULAR_RANK_1 0x00000000U
#define ADC_REGULAR_RANK_2 0x00000004U
#define ADC_REGULAR_RANK_3 0x00000008U
#define ADC_REGULAR_RANK_4 0x0000000CU
#define ADC_REGULAR_RANK_5 0x00000010U
#define ADC_REGULAR_RANK_6 0x00000014U
#define ADC_REGULAR_RANK_7 0x00000018U
#define ADC_REGULAR_RANK_8 0x0000001CU
#define ADC_RANK_NONE 0x00000100U

#define ADC_SAMPLINGTIME_COMMON_1 0x00000000U /* SMPSELx = 0 */
#define ADC_SAMPLINGTIME_COMMON_2 0x80000000U /* SMPSELx = 1 */

/* Internal regulator start-up time before the ADC may be enabled or calibrated. */
#define LL_ADC_DELAY_INTERNAL_REGUL_STAB_US 20U

/* Time-outs, in HAL ticks (ms). */
#define ADC_ENABLE_TIMEOUT 2U
#define ADC_CHANNEL_CONF_RDY_TIMEOUT 2U

/* First init of a handle (State RESET) runs HAL_ADC_MspInit. Switches on the internal regulator
 * and waits for it, then writes CFGR1, CFGR2 and SMPR while the ADC is disabled and checks they
 * read back as written. The ADC stays disabled. HAL_ERROR for a null handle, a regulator that
 * does not come up, a conversion in progress or a configuration that does not read back.
 * Blocking (about 20 us). */
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc);
/* Adds (or with ADC_RANK_NONE removes) a channel of the regular sequence and selects its sampling
 * time setting, then waits for the channel configuration to be applied (ISR.CCRDY).
 * HAL_BUSY if locked; HAL_ERROR while a conversion runs or on a CCRDY time-out. */
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig);
/* Enables the ADC and waits for ADRDY (ADC_ENABLE_TIMEOUT), clears the end-of-conversion,
 * end-of-sequence and overrun flags, then starts the regular conversions. HAL_BUSY if a
 * conversion already runs or the handle is locked; HAL_ERROR if the ADC does not become ready. */
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc);
/* The data register, read at once (a read also clears EOC). ISR-safe. */
uint32_t HAL_ADC_GetValue(ADC_HandleTypeDef* hadc);

/* Weak default, empty; the system replaces it by name. */
void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc);

#ifdef __cplusplus
}
#endif

#endif /* STM32G0XX_HAL_ADC_H */
