// Reset and clock control: oscillators and PLL (RCC_CR, ICSCR, PLLCFGR, CSR), system clock switch
// and bus dividers (RCC_CFGR), kernel-clock selection (RCC_CCIPR) and the frequency queries.
// Every change that makes a clock faster is preceded by what the faster clock needs (flash wait
// states, a locked PLL), and every ready flag is polled with its time-out.
#include <cstddef>
#include <iterator>

#include "internal.hpp"
#include "reg.hpp"

namespace {
using hal::modify;
using hal::read;

static_assert(std::is_standard_layout_v<RCC_OscInitTypeDef>);
static_assert(std::is_standard_layout_v<RCC_ClkInitTypeDef>);
static_assert(std::is_standard_layout_v<RCC_PeriphCLKInitTypeDef>);

constexpr std::uint32_t kPllFields =
    RCC_PLLCFGR_PLLSRC | RCC_PLLCFGR_PLLM | RCC_PLLCFGR_PLLN | RCC_PLLCFGR_PLLP | RCC_PLLCFGR_PLLR;

// SWS reports the same source codes as SW.
std::uint32_t sysclk_source() {
  return read(RCC->CFGR, RCC_CFGR_SWS);
}
std::uint32_t pll_source() {
  return read(RCC->PLLCFGR, RCC_PLLCFGR_PLLSRC);
}

HAL_StatusTypeDef wait_flag(hal::Reg& reg, std::uint32_t flag, bool state, std::uint32_t timeout) {
  return hal::wait_field(reg, flag, state ? flag : 0U, timeout);
}

std::uint32_t pll_value(const RCC_PLLInitTypeDef& pll) {
  return (pll.PLLSource | pll.PLLM | (pll.PLLN << hal::shift_of(RCC_PLLCFGR_PLLN)) | pll.PLLP |
          pll.PLLR) &
         kPllFields;
}

void refresh_core_clock() {
  SystemCoreClock =
      HAL_RCC_GetSysClockFreq() >> (AHBPrescTable[read(RCC->CFGR, RCC_CFGR_HPRE)] & 0x1FU);
}

// Turns an oscillator on or off through its enable bit and waits for its ready flag to follow.
__attribute__((noinline)) HAL_StatusTypeDef switch_oscillator(hal::Reg& reg, std::uint32_t on_bit,
                                                              std::uint32_t ready, bool on,
                                                              std::uint32_t timeout) {
  modify(reg, on_bit, on ? on_bit : 0U);
  return wait_flag(reg, ready, on, timeout);
}

HAL_StatusTypeDef config_hse(const RCC_OscInitTypeDef& osc, std::uint32_t sys, std::uint32_t src) {
  const bool in_use =
      sys == RCC_SYSCLKSOURCE_HSE || (sys == RCC_SYSCLKSOURCE_PLLCLK && src == RCC_PLLSOURCE_HSE);
  // The clock the core runs on can be neither stopped nor switched between crystal and bypass.
  if (in_use) return osc.HSEState == RCC_HSE_OFF ? HAL_ERROR : HAL_OK;
  // HSEBYP may change only while the HSE is off.
  if (switch_oscillator(RCC->CR, RCC_CR_HSEON, RCC_CR_HSERDY, false, HSE_TIMEOUT_VALUE) != HAL_OK) {
    return HAL_TIMEOUT;
  }
  if (osc.HSEState == RCC_HSE_OFF) return HAL_OK;
  modify(RCC->CR, RCC_CR_HSEBYP, osc.HSEState & RCC_CR_HSEBYP);
  return switch_oscillator(RCC->CR, RCC_CR_HSEON, RCC_CR_HSERDY, true, HSE_TIMEOUT_VALUE);
}

__attribute__((noinline)) HAL_StatusTypeDef config_hsi(const RCC_OscInitTypeDef& osc,
                                                       std::uint32_t sys, std::uint32_t src) {
  const bool in_use =
      sys == RCC_SYSCLKSOURCE_HSI || (sys == RCC_SYSCLKSOURCE_PLLCLK && src == RCC_PLLSOURCE_HSI);
  if (in_use) {
    if (osc.HSIState == RCC_HSI_OFF) return HAL_ERROR;
    hal::write(RCC->ICSCR, RCC_ICSCR_HSITRIM, osc.HSICalibrationValue);
    if (sys == RCC_SYSCLKSOURCE_HSI) modify(RCC->CR, RCC_CR_HSIDIV, osc.HSIDiv & RCC_CR_HSIDIV);
    // The divider may have changed the core clock: the tick source must follow.
    refresh_core_clock();
    return HAL_InitTick(uwTickPrio) == HAL_OK ? HAL_OK : HAL_ERROR;
  }
  if (osc.HSIState == RCC_HSI_OFF) {
    return switch_oscillator(RCC->CR, RCC_CR_HSION, RCC_CR_HSIRDY, false, HSI_TIMEOUT_VALUE);
  }
  modify(RCC->CR, RCC_CR_HSIDIV, osc.HSIDiv & RCC_CR_HSIDIV);
  if (switch_oscillator(RCC->CR, RCC_CR_HSION, RCC_CR_HSIRDY, true, HSI_TIMEOUT_VALUE) != HAL_OK) {
    return HAL_TIMEOUT;
  }
  hal::write(RCC->ICSCR, RCC_ICSCR_HSITRIM, osc.HSICalibrationValue);
  return HAL_OK;
}

HAL_StatusTypeDef config_lsi(const RCC_OscInitTypeDef& osc, std::uint32_t sys) {
  const bool on = osc.LSIState != RCC_LSI_OFF;
  if (sys == RCC_SYSCLKSOURCE_LSI) return on ? HAL_OK : HAL_ERROR;
  return switch_oscillator(RCC->CSR, RCC_CSR_LSION, RCC_CSR_LSIRDY, on, LSI_TIMEOUT_VALUE);
}

HAL_StatusTypeDef config_pll(const RCC_PLLInitTypeDef& pll, std::uint32_t sys) {
  if (sys == RCC_SYSCLKSOURCE_PLLCLK) {
    // The PLL drives SYSCLK: it can only be asked to stay as it is.
    if (pll.PLLState == RCC_PLL_OFF) return HAL_ERROR;
    return (RCC->PLLCFGR & kPllFields) == pll_value(pll) ? HAL_OK : HAL_ERROR;
  }
  // PLLCFGR may be written only while the PLL is off and unlocked.
  hal::clear_bits(RCC->CR, RCC_CR_PLLON);
  if (wait_flag(RCC->CR, RCC_CR_PLLRDY, false, PLL_TIMEOUT_VALUE) != HAL_OK) return HAL_TIMEOUT;
  if (pll.PLLState != RCC_PLL_ON) {
    hal::clear_bits(RCC->PLLCFGR, RCC_PLLCFGR_PLLPEN | RCC_PLLCFGR_PLLQEN | RCC_PLLCFGR_PLLREN);
    return HAL_OK;
  }
  // The Q divider has no field in RCC_PLLInitTypeDef and its output stays off, so it is left as
  // it is.
  modify(RCC->PLLCFGR, kPllFields, pll_value(pll));
  hal::set_bits(RCC->CR, RCC_CR_PLLON);
  // Only the R output (the SYSCLK candidate) is switched on; P and Q stay off until a kernel
  // clock selection asks for them.
  hal::set_bits(RCC->PLLCFGR, RCC_PLLCFGR_PLLREN);
  return wait_flag(RCC->CR, RCC_CR_PLLRDY, true, PLL_TIMEOUT_VALUE);
}

// Ready flag of each SYSCLK source, by source code: RCC register and bit. Any other code is taken
// as the HSI, like SW's reserved values.
// Two parallel tables: a member pointer beside a one-byte bit position would be padded to eight.
constexpr hal::Reg RCC_TypeDef::*kReadyRegs[] = {
    &RCC_TypeDef::CR,    // RCC_SYSCLKSOURCE_HSI
    &RCC_TypeDef::CR,    // RCC_SYSCLKSOURCE_HSE
    &RCC_TypeDef::CR,    // RCC_SYSCLKSOURCE_PLLCLK
    &RCC_TypeDef::CSR,   // RCC_SYSCLKSOURCE_LSI
    &RCC_TypeDef::BDCR,  // RCC_SYSCLKSOURCE_LSE
};
constexpr std::uint8_t kReadyPos[] = {RCC_CR_HSIRDY_Pos, RCC_CR_HSERDY_Pos, RCC_CR_PLLRDY_Pos,
                                      RCC_CSR_LSIRDY_Pos, RCC_BDCR_LSERDY_Pos};
static_assert(std::size(kReadyRegs) == std::size(kReadyPos));
static_assert(RCC_SYSCLKSOURCE_HSI == 0 && RCC_SYSCLKSOURCE_HSE == 1 &&
              RCC_SYSCLKSOURCE_PLLCLK == 2 && RCC_SYSCLKSOURCE_LSI == 3 &&
              RCC_SYSCLKSOURCE_LSE == 4);

bool source_ready(std::uint32_t source) {
  const unsigned i = source < std::size(kReadyRegs) ? source : 0U;
  return hal::any_set(RCC->*kReadyRegs[i], 1U << kReadyPos[i]);
}

// One kernel-clock selection of RCC_CCIPR (every one a 2-bit field): its PeriphClockSelection
// bit, the field, the member of RCC_PeriphCLKInitTypeDef that holds its value, and whether code 1
// means the PLL's P output. The order is the order of the writes.
struct KernelClock {
  std::uint32_t RCC_PeriphCLKInitTypeDef::*value;
  std::uint8_t which_pos;
  std::uint8_t field_pos;
  bool pll_p_is_code_1;
};
constexpr KernelClock kKernelClocks[] = {
    {&RCC_PeriphCLKInitTypeDef::Usart1ClockSelection, std::countr_zero(RCC_PERIPHCLK_USART1),
     RCC_CCIPR_USART1SEL_Pos, false},
    {&RCC_PeriphCLKInitTypeDef::Usart2ClockSelection, std::countr_zero(RCC_PERIPHCLK_USART2),
     RCC_CCIPR_USART2SEL_Pos, false},
    {&RCC_PeriphCLKInitTypeDef::I2c1ClockSelection, std::countr_zero(RCC_PERIPHCLK_I2C1),
     RCC_CCIPR_I2C1SEL_Pos, false},
    {&RCC_PeriphCLKInitTypeDef::I2s1ClockSelection, std::countr_zero(RCC_PERIPHCLK_I2S1),
     RCC_CCIPR_I2S1SEL_Pos, true},
    {&RCC_PeriphCLKInitTypeDef::AdcClockSelection, std::countr_zero(RCC_PERIPHCLK_ADC),
     RCC_CCIPR_ADCSEL_Pos, true},
};
static_assert(RCC_CCIPR_USART1SEL == 3U << RCC_CCIPR_USART1SEL_Pos &&
              RCC_CCIPR_USART2SEL == 3U << RCC_CCIPR_USART2SEL_Pos &&
              RCC_CCIPR_I2C1SEL == 3U << RCC_CCIPR_I2C1SEL_Pos &&
              RCC_CCIPR_I2S1SEL == 3U << RCC_CCIPR_I2S1SEL_Pos &&
              RCC_CCIPR_ADCSEL == 3U << RCC_CCIPR_ADCSEL_Pos);
static_assert(RCC_I2S1CLKSOURCE_PLL == 1U << RCC_CCIPR_I2S1SEL_Pos &&
              RCC_ADCCLKSOURCE_PLLADC == 1U << RCC_CCIPR_ADCSEL_Pos);

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* osc) {
  if (osc == nullptr) return HAL_ERROR;
  const std::uint32_t type = osc->OscillatorType;
  // The LSE lives in the backup domain, which this HAL does not manage.
  if ((type & RCC_OSCILLATORTYPE_LSE) != 0) return HAL_ERROR;
  const std::uint32_t sys = sysclk_source();
  const std::uint32_t src = pll_source();
  HAL_StatusTypeDef status = HAL_OK;
  if ((type & RCC_OSCILLATORTYPE_HSE) != 0) status = config_hse(*osc, sys, src);
  if (status == HAL_OK && (type & RCC_OSCILLATORTYPE_HSI) != 0) status = config_hsi(*osc, sys, src);
  if (status == HAL_OK && (type & RCC_OSCILLATORTYPE_LSI) != 0) status = config_lsi(*osc, sys);
  if (status == HAL_OK && osc->PLL.PLLState != RCC_PLL_NONE) status = config_pll(osc->PLL, sys);
  return status;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* clk, uint32_t FLatency) {
  if (clk == nullptr) return HAL_ERROR;
  // More wait states before any clock gets faster...
  if (FLatency > hal::flash::latency() && hal::flash::set_latency(FLatency) != HAL_OK) {
    return HAL_TIMEOUT;
  }
  if ((clk->ClockType & RCC_CLOCKTYPE_HCLK) != 0) {
    modify(RCC->CFGR, RCC_CFGR_HPRE, clk->AHBCLKDivider & RCC_CFGR_HPRE);
  }
  if ((clk->ClockType & RCC_CLOCKTYPE_SYSCLK) != 0) {
    const std::uint32_t source = clk->SYSCLKSource;
    if (!source_ready(source)) return HAL_ERROR;
    modify(RCC->CFGR, RCC_CFGR_SW, source & RCC_CFGR_SW);
    // A code SWS cannot show is never reached: the wait times out.
    const std::uint32_t shown = source <= (RCC_CFGR_SWS >> RCC_CFGR_SWS_Pos)
                                    ? source << RCC_CFGR_SWS_Pos
                                    : ~std::uint32_t{0};
    if (hal::wait_field(RCC->CFGR, RCC_CFGR_SWS, shown, CLOCKSWITCH_TIMEOUT_VALUE) != HAL_OK) {
      return HAL_TIMEOUT;
    }
  }
  // ...and fewer only once the clock is slower.
  if (FLatency < hal::flash::latency() && hal::flash::set_latency(FLatency) != HAL_OK) {
    return HAL_TIMEOUT;
  }
  if ((clk->ClockType & RCC_CLOCKTYPE_PCLK1) != 0) {
    modify(RCC->CFGR, RCC_CFGR_PPRE, clk->APB1CLKDivider & RCC_CFGR_PPRE);
  }
  refresh_core_clock();
  return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void) {
  switch (sysclk_source()) {
    case RCC_SYSCLKSOURCE_HSE:
      return HSE_VALUE;
    case RCC_SYSCLKSOURCE_LSI:
      return LSI_VALUE;
    case RCC_SYSCLKSOURCE_LSE:
      return LSE_VALUE;
    case RCC_SYSCLKSOURCE_PLLCLK: {
      const std::uint32_t cfg = RCC->PLLCFGR;
      const std::uint32_t src = read(cfg, RCC_PLLCFGR_PLLSRC);
      const std::uint32_t in = src == RCC_PLLSOURCE_HSE   ? HSE_VALUE
                               : src == RCC_PLLSOURCE_HSI ? HSI_VALUE
                                                          : 0U;
      const std::uint32_t m = read(cfg, RCC_PLLCFGR_PLLM) + 1U;
      const std::uint32_t n = read(cfg, RCC_PLLCFGR_PLLN);
      const std::uint32_t r = read(cfg, RCC_PLLCFGR_PLLR) + 1U;
      // floor(floor(x / m) / r) == floor(x / (m * r)), and m * r <= 64: one division.
      return in * n / (m * r);
    }
    default:
      return HSI_VALUE >> read(RCC->CR, RCC_CR_HSIDIV);
  }
}

uint32_t HAL_RCC_GetHCLKFreq(void) {
  return SystemCoreClock;
}

uint32_t HAL_RCC_GetPCLK1Freq(void) {
  return SystemCoreClock >> (APBPrescTable[read(RCC->CFGR, RCC_CFGR_PPRE)] & 0x1FU);
}

HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* periph) {
  if (periph == nullptr) return HAL_ERROR;
  const std::uint32_t which = periph->PeriphClockSelection;
  if ((which & RCC_PERIPHCLK_RTC) != 0) return HAL_ERROR;
  for (const KernelClock& clock : kKernelClocks) {
    if ((which & (1U << clock.which_pos)) == 0) continue;
    const std::uint32_t field = 3U << clock.field_pos;
    const std::uint32_t value = periph->*clock.value;
    modify(RCC->CCIPR, field, value & field);
    // The PLL's P output feeds this clock: switch it on.
    if (clock.pll_p_is_code_1 && value == 1U << clock.field_pos) {
      hal::set_bits(RCC->PLLCFGR, RCC_PLLCFGR_PLLPEN);
    }
  }
  return HAL_OK;
}

}  // extern "C"
