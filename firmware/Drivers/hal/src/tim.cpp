// Timers: time base and PWM channels (CR1, ARR, PSC, RCR, EGR, CCMRx, CCER, CCRx, BDTR.MOE), the
// interrupt entry and every weak timer callback and hook.
#include "tim.hpp"

#include <initializer_list>

#include "reg.hpp"

namespace hal::tim {

namespace {
// The timer instances, each by its register block's 1 KB slot above PERIPH_BASE (all of them
// fit a byte), and what each has; TIM14 is the remaining one.
constexpr std::uint32_t kSlotSize = 0x400;
constexpr std::uint8_t slot_of(std::uint32_t base) {
  return std::uint8_t((base - PERIPH_BASE) / kSlotSize);
}
struct Instance {
  std::uint8_t slot;
  std::uint8_t caps;
};
constexpr Instance kInstances[] = {
    {slot_of(TIM1_BASE), Caps::kCounterMode | Caps::kClockDivision | Caps::kRepetition |
                             Caps::kBreakInput | Caps::kSlaveMode | Caps::kAdvanced},
    {slot_of(TIM3_BASE), Caps::kCounterMode | Caps::kClockDivision | Caps::kSlaveMode},
    {slot_of(TIM6_BASE), 0},
    {slot_of(TIM7_BASE), 0},
    {slot_of(TIM15_BASE),
     Caps::kClockDivision | Caps::kRepetition | Caps::kBreakInput | Caps::kSlaveMode},
    {slot_of(TIM16_BASE), Caps::kClockDivision | Caps::kRepetition | Caps::kBreakInput},
    {slot_of(TIM17_BASE), Caps::kClockDivision | Caps::kRepetition | Caps::kBreakInput},
};
constexpr bool slots_exact() {
  for (std::uint32_t base :
       {TIM1_BASE, TIM3_BASE, TIM6_BASE, TIM7_BASE, TIM15_BASE, TIM16_BASE, TIM17_BASE}) {
    if ((base - PERIPH_BASE) % kSlotSize != 0 || (base - PERIPH_BASE) / kSlotSize > 0xFF) {
      return false;
    }
  }
  return true;
}
static_assert(slots_exact());
constexpr std::uint8_t kTim14 = Caps::kClockDivision;
}  // namespace

Caps caps_of(const TIM_TypeDef* tim) {
  const std::uint32_t offset = reinterpret_cast<std::uintptr_t>(tim) - PERIPH_BASE;
  for (const Instance& instance : kInstances) {
    if (instance.slot * kSlotSize == offset) return {instance.caps};
  }
  return {kTim14};
}

}  // namespace hal::tim

namespace {
using hal::tim::Caps;

static_assert(std::is_standard_layout_v<TIM_HandleTypeDef>);
static_assert(std::is_standard_layout_v<TIM_OC_InitTypeDef>);

constexpr unsigned kChannels = 4;  // channels 1-4 are served; 5 and 6 have no output pin

void set_time_base(TIM_TypeDef& tim, const TIM_Base_InitTypeDef& init) {
  const Caps caps = hal::tim::caps_of(&tim);
  std::uint32_t cr1 = tim.CR1;
  if (caps.counter_mode()) cr1 = (cr1 & ~(TIM_CR1_DIR | TIM_CR1_CMS)) | init.CounterMode;
  if (caps.clock_division()) cr1 = (cr1 & ~TIM_CR1_CKD) | init.ClockDivision;
  cr1 = (cr1 & ~TIM_CR1_ARPE) | (init.AutoReloadPreload & TIM_CR1_ARPE);
  tim.CR1 = cr1;
  tim.ARR = init.Period;
  tim.PSC = init.Prescaler;
  if (caps.repetition()) tim.RCR = init.RepetitionCounter;
  // PSC is buffered and would apply only after the running period. The update event loads it
  // now, and (URS = 0) raises UIF: a started update interrupt fires at once.
  tim.EGR = TIM_EGR_UG;
}

HAL_StatusTypeDef init_handle(TIM_HandleTypeDef* htim,
                              void (*first_init_hook)(TIM_HandleTypeDef*)) {
  if (htim == nullptr) return HAL_ERROR;
  TIM_HandleTypeDef& h = *htim;
  if (h.State == HAL_TIM_STATE_RESET) {
    h.Lock = HAL_UNLOCKED;
    first_init_hook(htim);
  }
  h.State = HAL_TIM_STATE_BUSY;
  set_time_base(*h.Instance, h.Init);
  h.DMABurstState = HAL_TIM_DMA_BURST_STATE_READY;
  for (auto& state : h.ChannelState) state = HAL_TIM_CHANNEL_STATE_READY;
  for (auto& state : h.ChannelNState) state = HAL_TIM_CHANNEL_STATE_READY;
  h.State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

// Starts the counter, unless a slave-mode trigger is to start it.
void start_counter(TIM_TypeDef& tim) {
  if (hal::tim::caps_of(&tim).slave_mode()) {
    const std::uint32_t sms = tim.SMCR & TIM_SMCR_SMS;
    const std::uint32_t trigger = TIM_SMCR_SMS_2 | TIM_SMCR_SMS_1;  // 0110
    const std::uint32_t reset_trigger = TIM_SMCR_SMS_3;             // 1000
    if (sms == trigger || sms == reset_trigger) return;
  }
  hal::set_bits(tim.CR1, TIM_CR1_CEN);
}

volatile std::uint32_t& ccmr_of(TIM_TypeDef& tim, unsigned index) {
  return index < 2 ? tim.CCMR1 : tim.CCMR2;
}
volatile std::uint32_t& ccr_of(TIM_TypeDef& tim, unsigned index) {
  return (&tim.CCR1)[index];
}

void configure_output(TIM_TypeDef& tim, unsigned index, const TIM_OC_InitTypeDef& oc) {
  const Caps caps = hal::tim::caps_of(&tim);
  const unsigned mode_shift = (index & 1U) * 8U;
  const unsigned enable_shift = index * 4U;
  const unsigned idle_shift = index * 2U;
  volatile std::uint32_t& ccmr = ccmr_of(tim, index);
  // The output is off while its mode changes: a half-programmed channel must not drive the pin.
  hal::clear_bits(tim.CCER, TIM_CCER_CC1E << enable_shift);
  std::uint32_t ccer = tim.CCER;
  std::uint32_t cr2 = tim.CR2;
  std::uint32_t mode = ccmr;
  mode = (mode & ~((TIM_CCMR1_OC1M | TIM_CCMR1_CC1S) << mode_shift)) | (oc.OCMode << mode_shift);
  ccer =
      (ccer & ~(TIM_CCER_CC1P << enable_shift)) | ((oc.OCPolarity & TIM_CCER_CC1P) << enable_shift);
  const bool complementary = caps.break_input() && (caps.advanced() ? index < 3 : index == 0);
  if (complementary) {
    ccer = (ccer & ~((TIM_CCER_CC1NP | TIM_CCER_CC1NE) << enable_shift)) |
           ((oc.OCNPolarity & TIM_CCER_CC1NP) << enable_shift);
  }
  if (caps.break_input()) {
    const std::uint32_t idle =
        (oc.OCIdleState & TIM_CR2_OIS1) | (complementary ? (oc.OCNIdleState & TIM_CR2_OIS1N) : 0U);
    cr2 = (cr2 & ~((TIM_CR2_OIS1 | TIM_CR2_OIS1N) << idle_shift)) | (idle << idle_shift);
  }
  tim.CR2 = cr2;
  ccmr = mode;
  ccr_of(tim, index) = oc.Pulse;
  tim.CCER = ccer;
  // Compare preload: a new compare value takes effect at the next update event, never within a
  // period (no glitch pulse).
  ccmr = (ccmr & ~(TIM_CCMR1_OC1FE << mode_shift)) | (TIM_CCMR1_OC1PE << mode_shift) |
         ((oc.OCFastMode & TIM_CCMR1_OC1FE) << mode_shift);
}

void report_channel(TIM_HandleTypeDef& h, unsigned index) {
  TIM_TypeDef& tim = *h.Instance;
  h.Channel = HAL_TIM_ActiveChannel(1U << index);
  const bool capture = (ccmr_of(tim, index) & (TIM_CCMR1_CC1S << ((index & 1U) * 8U))) != 0;
  if (capture) {
    HAL_TIM_IC_CaptureCallback(&h);
  } else {
    HAL_TIM_OC_DelayElapsedCallback(&h);
    HAL_TIM_PWM_PulseFinishedCallback(&h);
  }
  h.Channel = HAL_TIM_ACTIVE_CHANNEL_CLEARED;
}

// Status flags are rc_w0: writing the complement clears exactly one flag.
inline void clear_flag(TIM_TypeDef& tim, std::uint32_t flag) {
  tim.SR = ~flag;
}

constexpr std::uint32_t kChannelFlags = TIM_FLAG_CC1 | TIM_FLAG_CC2 | TIM_FLAG_CC3 | TIM_FLAG_CC4;
constexpr std::uint32_t kBreakFlags = TIM_FLAG_BREAK | TIM_FLAG_BREAK2 | TIM_FLAG_SYSTEM_BREAK;

void serve_channels_and_breaks(TIM_HandleTypeDef& h, std::uint32_t pending) {
  TIM_TypeDef& tim = *h.Instance;
  for (unsigned index = 0; index < kChannels; ++index) {
    const std::uint32_t flag = TIM_FLAG_CC1 << index;
    if ((pending & flag) == 0) continue;
    clear_flag(tim, flag);
    report_channel(h, index);
  }
  if ((pending & (TIM_FLAG_BREAK | TIM_FLAG_SYSTEM_BREAK)) != 0) {
    clear_flag(tim, pending & (TIM_FLAG_BREAK | TIM_FLAG_SYSTEM_BREAK));
    HAL_TIMEx_BreakCallback(&h);
  }
  if ((pending & TIM_FLAG_BREAK2) != 0) {
    clear_flag(tim, TIM_FLAG_BREAK2);
    HAL_TIMEx_Break2Callback(&h);
  }
}

void serve_trigger_and_commutation(TIM_HandleTypeDef& h, std::uint32_t pending) {
  TIM_TypeDef& tim = *h.Instance;
  if ((pending & TIM_FLAG_TRIGGER) != 0) {
    clear_flag(tim, TIM_FLAG_TRIGGER);
    HAL_TIM_TriggerCallback(&h);
  }
  if ((pending & TIM_FLAG_COM) != 0) {
    clear_flag(tim, TIM_FLAG_COM);
    HAL_TIMEx_CommutCallback(&h);
  }
}

// Flags 0-7 sit at the same positions as their enables; break 2 and system break share BIE.
__attribute__((noinline)) void serve_events(TIM_HandleTypeDef& h, std::uint32_t sr,
                                            std::uint32_t dier) {
  std::uint32_t pending = sr & dier & 0xFFU;
  if ((dier & TIM_IT_BREAK) != 0) pending |= sr & (TIM_FLAG_BREAK2 | TIM_FLAG_SYSTEM_BREAK);
  if ((pending & (kChannelFlags | kBreakFlags)) != 0) serve_channels_and_breaks(h, pending);
  if ((pending & TIM_FLAG_UPDATE) != 0) {
    clear_flag(*h.Instance, TIM_FLAG_UPDATE);
    HAL_TIM_PeriodElapsedCallback(&h);
  }
  if ((pending & (TIM_FLAG_TRIGGER | TIM_FLAG_COM)) != 0) serve_trigger_and_commutation(h, pending);
}

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim) {
  return init_handle(htim, HAL_TIM_Base_MspInit);
}

HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim) {
  TIM_HandleTypeDef& h = *htim;
  if (h.State != HAL_TIM_STATE_READY) return HAL_ERROR;
  h.State = HAL_TIM_STATE_BUSY;
  hal::set_bits(h.Instance->DIER, TIM_DIER_UIE);
  start_counter(*h.Instance);
  return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim) {
  return init_handle(htim, HAL_TIM_PWM_MspInit);
}

HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, TIM_OC_InitTypeDef* sConfig,
                                            uint32_t Channel) {
  TIM_HandleTypeDef& h = *htim;
  const unsigned index = Channel / 4U;
  if (index >= kChannels || (Channel & 3U) != 0) return HAL_ERROR;
  if (!hal::try_lock(h.Lock)) return HAL_BUSY;
  configure_output(*h.Instance, index, *sConfig);
  hal::unlock(h.Lock);
  return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t Channel) {
  TIM_HandleTypeDef& h = *htim;
  const unsigned index = Channel / 4U;
  if (index >= kChannels || h.ChannelState[index] != HAL_TIM_CHANNEL_STATE_READY) return HAL_ERROR;
  h.ChannelState[index] = HAL_TIM_CHANNEL_STATE_BUSY;
  TIM_TypeDef& tim = *h.Instance;
  hal::set_bits(tim.CCER, TIM_CCER_CC1E << (index * 4U));
  // An advanced timer's outputs stay in their off state until the main output is enabled.
  if (hal::tim::caps_of(&tim).break_input()) hal::set_bits(tim.BDTR, TIM_BDTR_MOE);
  start_counter(tim);
  return HAL_OK;
}

void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim) {
  TIM_TypeDef& tim = *htim->Instance;
  const std::uint32_t sr = tim.SR;
  const std::uint32_t dier = tim.DIER;
  // The time base's only event: the update flag alone, its interrupt enabled. With no other
  // flag up there is no break to look for either. Kept short because the HAL tick comes through
  // here every millisecond; everything else takes the general path.
  if (sr == TIM_FLAG_UPDATE && (dier & TIM_IT_UPDATE) != 0) {
    clear_flag(tim, TIM_FLAG_UPDATE);
    HAL_TIM_PeriodElapsedCallback(htim);
    return;
  }
  serve_events(*htim, sr, dier);
}

__weak void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIM_OC_DelayElapsedCallback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIM_IC_CaptureCallback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIM_PWM_PulseFinishedCallback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIM_TriggerCallback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIMEx_CommutCallback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIMEx_BreakCallback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}
__weak void HAL_TIMEx_Break2Callback(TIM_HandleTypeDef* htim) {
  UNUSED(htim);
}

}  // extern "C"
