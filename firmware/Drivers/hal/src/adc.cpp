// ADC1: internal regulator, configuration while disabled (CFGR1, CFGR2, SMPR), the regular
// channel selection (CHSELR with its CCRDY handshake), enable (ADEN/ADRDY) and software start.
#include <cstddef>
#include <iterator>

#include "reg.hpp"

namespace {
static_assert(std::is_standard_layout_v<ADC_HandleTypeDef>);
static_assert(std::is_standard_layout_v<ADC_ChannelConfTypeDef>);

// CR bits that are only ever set by software (rs): writing 1 starts an action, so CR is always
// written with these cleared except the one action wanted.
constexpr std::uint32_t kCrActions =
    ADC_CR_ADCAL | ADC_CR_ADSTP | ADC_CR_ADSTART | ADC_CR_ADDIS | ADC_CR_ADEN;

constexpr std::uint32_t kCfgr1Fields =
    ADC_CFGR1_DMAEN | ADC_CFGR1_DMACFG | ADC_CFGR1_SCANDIR | ADC_CFGR1_RES | ADC_CFGR1_ALIGN |
    ADC_CFGR1_EXTSEL | ADC_CFGR1_EXTEN | ADC_CFGR1_OVRMOD | ADC_CFGR1_CONT | ADC_CFGR1_WAIT |
    ADC_CFGR1_AUTOFF | ADC_CFGR1_DISCEN | ADC_CFGR1_CHSELRMOD;
constexpr std::uint32_t kCfgr2Fields = ADC_CFGR2_CKMODE | ADC_CFGR2_LFTRIG | ADC_CFGR2_OVSE |
                                       ADC_CFGR2_OVSR | ADC_CFGR2_OVSS | ADC_CFGR2_TOVS;
constexpr std::uint32_t kSmprFields = ADC_SMPR_SMP1 | ADC_SMPR_SMP2;
constexpr std::uint32_t kChannelBits = 0x0007FFFFU;

// One copy: each inlined use would carry its own mask constant.
[[gnu::noinline]] void write_cr(ADC_TypeDef& adc, std::uint32_t set) {
  adc.CR = (adc.CR & ~kCrActions) | set;
}

bool regulator_on(const ADC_TypeDef& adc) {
  return hal::any_set(adc.CR, ADC_CR_ADVREGEN);
}
bool converting(const ADC_TypeDef& adc) {
  return hal::any_set(adc.CR, ADC_CR_ADSTART);
}
bool enabled(const ADC_TypeDef& adc) {
  return hal::any_set(adc.CR, ADC_CR_ADEN);
}

bool on(FunctionalState state) {
  return state == ENABLE;
}

// The CFGR1 bits set by one FunctionalState of ADC_InitTypeDef each: which member, which bit.
// Two parallel tables: a member pointer beside a one-byte bit position would be padded to eight.
constexpr FunctionalState ADC_InitTypeDef::*kSwitchStates[] = {
    &ADC_InitTypeDef::ContinuousConvMode,    &ADC_InitTypeDef::DiscontinuousConvMode,
    &ADC_InitTypeDef::LowPowerAutoWait,      &ADC_InitTypeDef::LowPowerAutoPowerOff,
    &ADC_InitTypeDef::DMAContinuousRequests,
};
constexpr std::uint8_t kSwitchBits[] = {ADC_CFGR1_CONT_Pos, ADC_CFGR1_DISCEN_Pos,
                                        ADC_CFGR1_WAIT_Pos, ADC_CFGR1_AUTOFF_Pos,
                                        ADC_CFGR1_DMACFG_Pos};
static_assert(std::size(kSwitchStates) == std::size(kSwitchBits));

std::uint32_t cfgr1_of(const ADC_InitTypeDef& init) {
  std::uint32_t value = (init.Resolution & ADC_CFGR1_RES) | (init.DataAlign & ADC_CFGR1_ALIGN) |
                        (init.Overrun & ADC_CFGR1_OVRMOD);
  if (init.ScanConvMode == ADC_SCAN_ENABLE) value |= ADC_CFGR1_CHSELRMOD;
  for (unsigned i = 0; i < std::size(kSwitchStates); ++i) {
    if (on(init.*kSwitchStates[i])) value |= 1U << kSwitchBits[i];
  }
  if (init.ExternalTrigConvEdge != ADC_EXTERNALTRIGCONVEDGE_NONE) {
    value |=
        (init.ExternalTrigConv & ADC_CFGR1_EXTSEL) | (init.ExternalTrigConvEdge & ADC_CFGR1_EXTEN);
  }
  return value;
}

std::uint32_t cfgr2_of(const ADC_InitTypeDef& init) {
  std::uint32_t value =
      (init.ClockPrescaler & ADC_CFGR2_CKMODE) | (init.TriggerFrequencyMode & ADC_CFGR2_LFTRIG);
  if (on(init.OversamplingMode)) {
    value |= ADC_CFGR2_OVSE | (init.Oversampling.Ratio & ADC_CFGR2_OVSR) |
             (init.Oversampling.RightBitShift & ADC_CFGR2_OVSS) |
             (init.Oversampling.TriggeredMode & ADC_CFGR2_TOVS);
  }
  return value;
}

std::uint32_t smpr_of(const ADC_InitTypeDef& init) {
  return ((init.SamplingTimeCommon1 << ADC_SMPR_SMP1_Pos) & ADC_SMPR_SMP1) |
         ((init.SamplingTimeCommon2 << ADC_SMPR_SMP2_Pos) & ADC_SMPR_SMP2);
}

void fail(ADC_HandleTypeDef& h, std::uint32_t state) {
  h.State = h.State | state;
  h.ErrorCode = h.ErrorCode | HAL_ADC_ERROR_INTERNAL;
}

// Writes CHSELR and waits until the ADC has taken the new selection (CCRDY); until then it
// ignores further configuration and ADSTART.
__attribute__((noinline)) HAL_StatusTypeDef write_channel_selection(ADC_TypeDef& adc,
                                                                    std::uint32_t chselr) {
  adc.ISR = ADC_ISR_CCRDY;
  adc.CHSELR = chselr;
  const HAL_StatusTypeDef status =
      hal::wait_field(adc.ISR, ADC_ISR_CCRDY, ADC_ISR_CCRDY, ADC_CHANNEL_CONF_RDY_TIMEOUT);
  adc.ISR = ADC_ISR_CCRDY;
  return status;
}

HAL_StatusTypeDef configure(ADC_HandleTypeDef& h) {
  ADC_TypeDef& adc = *h.Instance;
  const ADC_InitTypeDef& init = h.Init;
  // Continuous and discontinuous conversion exclude each other.
  if (on(init.ContinuousConvMode) && on(init.DiscontinuousConvMode)) return HAL_ERROR;
  // Format, trigger and clock mode may change only while the ADC is disabled.
  const bool was_enabled = enabled(adc);
  if (!was_enabled) {
    hal::modify(adc.CFGR1, kCfgr1Fields, cfgr1_of(init));
    hal::modify(adc.CFGR2, kCfgr2Fields, cfgr2_of(init));
    if ((init.ClockPrescaler & ADC_CFGR2_CKMODE) == 0) {
      hal::modify(ADC1_COMMON->CCR, ADC_CCR_PRESC, init.ClockPrescaler & ADC_CCR_PRESC);
    }
  }
  hal::modify(adc.SMPR, kSmprFields, smpr_of(init));
  if (init.ScanConvMode == ADC_SCAN_ENABLE) {
    // An ordered sequence: every slot holds the end marker 0xF until a rank is configured.
    if (write_channel_selection(adc, 0xFFFFFFFFU) != HAL_OK) return HAL_ERROR;
  }
  // A register that does not read back as written means the ADC is not clocked or not idle.
  if ((adc.SMPR & kSmprFields) != smpr_of(init)) return HAL_ERROR;
  if (!was_enabled && ((adc.CFGR1 & kCfgr1Fields) != cfgr1_of(init) ||
                       (adc.CFGR2 & kCfgr2Fields) != cfgr2_of(init))) {
    return HAL_ERROR;
  }
  return HAL_OK;
}

HAL_StatusTypeDef enable(ADC_HandleTypeDef& h) {
  ADC_TypeDef& adc = *h.Instance;
  if (enabled(adc)) return HAL_OK;
  // ADEN may be set only with every other action bit clear.
  if ((adc.CR & kCrActions) != 0) {
    fail(h, HAL_ADC_STATE_ERROR_INTERNAL);
    return HAL_ERROR;
  }
  write_cr(adc, ADC_CR_ADEN);
  // With auto-off the ADC powers up per conversion and never raises ADRDY.
  if (hal::any_set(adc.CFGR1, ADC_CFGR1_AUTOFF)) return HAL_OK;
  const HAL_StatusTypeDef status = hal::wait_until(
      [&adc] {
        // ADEN can drop if it was set too soon after a calibration; set it again.
        if (!enabled(adc)) write_cr(adc, ADC_CR_ADEN);
        return hal::any_set(adc.ISR, ADC_ISR_ADRDY);
      },
      ADC_ENABLE_TIMEOUT);
  if (status != HAL_OK) {
    fail(h, HAL_ADC_STATE_ERROR_INTERNAL);
    return HAL_ERROR;
  }
  return HAL_OK;
}

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr) return HAL_ERROR;
  ADC_HandleTypeDef& h = *hadc;
  ADC_TypeDef& adc = *h.Instance;
  if (h.State == HAL_ADC_STATE_RESET) {
    h.ErrorCode = HAL_ADC_ERROR_NONE;
    h.Lock = HAL_UNLOCKED;
    HAL_ADC_MspInit(hadc);
  }
  if (!regulator_on(adc)) {
    // ADVREGEN is written with the ADC disabled; the regulator then needs its start-up time
    // before the ADC may be enabled.
    write_cr(adc, ADC_CR_ADVREGEN);
    hal::spin_us(LL_ADC_DELAY_INTERNAL_REGUL_STAB_US);
  }
  if (!regulator_on(adc) || converting(adc)) {
    fail(h, HAL_ADC_STATE_ERROR_INTERNAL);
    return HAL_ERROR;
  }
  h.State = (h.State & ~HAL_ADC_STATE_REG_BUSY) | HAL_ADC_STATE_BUSY_INTERNAL;
  if (configure(h) != HAL_OK) {
    h.State = (h.State & ~HAL_ADC_STATE_BUSY_INTERNAL) | HAL_ADC_STATE_ERROR_CONFIG;
    h.ErrorCode = h.ErrorCode | HAL_ADC_ERROR_INTERNAL;
    return HAL_ERROR;
  }
  h.ADCGroupRegularSequencerRanks = 0;
  h.ErrorCode = HAL_ADC_ERROR_NONE;
  h.State = (h.State & ~HAL_ADC_STATE_BUSY_INTERNAL) | HAL_ADC_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig) {
  ADC_HandleTypeDef& h = *hadc;
  const ADC_ChannelConfTypeDef& cfg = *sConfig;
  ADC_TypeDef& adc = *h.Instance;
  if (!hal::try_lock(h.Lock)) return HAL_BUSY;
  HAL_StatusTypeDef status = HAL_OK;
  const std::uint32_t bit = cfg.Channel & kChannelBits;
  const std::uint32_t number = (cfg.Channel >> 26U) & 0x1FU;
  const bool add = cfg.Rank != ADC_RANK_NONE;
  if (converting(adc)) {
    status = HAL_ERROR;
  } else if (hal::any_set(adc.CFGR1, ADC_CFGR1_CHSELRMOD)) {
    // Ordered sequence: the rank is the bit offset of its 4-bit slot.
    if (add && cfg.Rank <= ADC_REGULAR_RANK_8) {
      const std::uint32_t slot = 0xFU << cfg.Rank;
      status = write_channel_selection(adc, (adc.CHSELR & ~slot) | (number << cfg.Rank));
    } else {
      status = HAL_ERROR;
    }
  } else {
    status = write_channel_selection(adc, add ? (adc.CHSELR | bit) : (adc.CHSELR & ~bit));
  }
  if (status == HAL_OK && add) {
    const std::uint32_t smpsel = bit << ADC_SMPR_SMPSEL0_Pos;
    hal::modify(adc.SMPR, smpsel, cfg.SamplingTime == ADC_SAMPLINGTIME_COMMON_2 ? smpsel : 0U);
  }
  if (status != HAL_OK) fail(h, HAL_ADC_STATE_ERROR_CONFIG);
  hal::unlock(h.Lock);
  return status;
}

HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc) {
  ADC_HandleTypeDef& h = *hadc;
  ADC_TypeDef& adc = *h.Instance;
  if (converting(adc)) return HAL_BUSY;
  if (!hal::try_lock(h.Lock)) return HAL_BUSY;
  const HAL_StatusTypeDef status = enable(h);
  if (status == HAL_OK) {
    h.State = (h.State & ~(HAL_ADC_STATE_READY | HAL_ADC_STATE_REG_EOC | HAL_ADC_STATE_REG_OVR |
                           HAL_ADC_STATE_REG_EOSMP)) |
              HAL_ADC_STATE_REG_BUSY;
    h.ErrorCode = HAL_ADC_ERROR_NONE;
    // Stale end-of-conversion and overrun flags would be taken for results of this start.
    adc.ISR = ADC_ISR_EOC | ADC_ISR_EOS | ADC_ISR_OVR;
    hal::unlock(h.Lock);
    write_cr(adc, ADC_CR_ADSTART);
  } else {
    hal::unlock(h.Lock);
  }
  return status;
}

uint32_t HAL_ADC_GetValue(ADC_HandleTypeDef* hadc) {
  return hadc->Instance->DR;
}

__weak void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc) {
  UNUSED(hadc);
}

}  // extern "C"
