// The core-clock unit: SystemCoreClock and the bus-prescaler shift tables that the HAL and the
// kernel read, the reset hook SystemInit, and SystemCoreClockUpdate, which recomputes the core
// clock from the RCC registers (RM0454 §5, docs/hardware/: CR.HSIDIV, CFGR.SWS/HPRE,
// PLLCFGR.PLLSRC/PLLM/PLLN/PLLR). Delivered on its own as the module hertzbook.o.
#include "stm32g0xx.h"

#if __has_include("stm32g0xx_hal_conf.h")
#include "stm32g0xx_hal_conf.h"
#endif

// Oscillator frequencies in Hz; the HAL configuration header sets them when it is present.
#ifndef HSE_VALUE
#define HSE_VALUE 8000000U
#endif
#ifndef HSI_VALUE
#define HSI_VALUE 16000000U
#endif
#ifndef LSI_VALUE
#define LSI_VALUE 32000U
#endif
#ifndef LSE_VALUE
#define LSE_VALUE 32768U
#endif

extern "C" {

// The device starts on HSISYS = HSI16 / 1 with AHB and APB undivided.
uint32_t SystemCoreClock = HSI_VALUE;

// HPRE 0-7: /1; 8-15: /2, /4, /8, /16, /64, /128, /256, /512 (there is no /32).
const uint32_t AHBPrescTable[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
// PPRE 0-3: /1; 4-7: /2, /4, /8, /16.
const uint32_t APBPrescTable[8] = {0, 0, 0, 0, 1, 2, 3, 4};

// Runs before .data and .bss are set up, so it must use no variable. Nothing to do here: the vector
// table stays at the start of flash and the reset clock is kept.
void SystemInit(void) {}

// Each field is a fresh read of its register, in this order: CFGR (source), PLLCFGR (source, M,
// N, R) or CR (HSIDIV), then CFGR again (HPRE). Unsigned 32-bit arithmetic throughout, dividing by
// M before multiplying by N, as the PLL does.
void SystemCoreClockUpdate(void) {
  uint32_t clock;
  switch (RCC->CFGR & RCC_CFGR_SWS) {
    case RCC_CFGR_SWS_HSE:
      clock = HSE_VALUE;
      break;
    case RCC_CFGR_SWS_PLLR: {
      const uint32_t pllsource = RCC->PLLCFGR & RCC_PLLCFGR_PLLSRC;
      const uint32_t pllm = ((RCC->PLLCFGR & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos) + 1U;
      // HSE when selected; HSI16 otherwise, also for "no source" (code 0).
      uint32_t pllvco =
          (pllsource == RCC_PLLCFGR_PLLSRC_HSE) ? (HSE_VALUE / pllm) : (HSI_VALUE / pllm);
      pllvco = pllvco * ((RCC->PLLCFGR & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos);
      const uint32_t pllr = ((RCC->PLLCFGR & RCC_PLLCFGR_PLLR) >> RCC_PLLCFGR_PLLR_Pos) + 1U;
      clock = pllvco / pllr;
      break;
    }
    case RCC_CFGR_SWS_LSI:
      clock = LSI_VALUE;
      break;
    case RCC_CFGR_SWS_LSE:
      clock = LSE_VALUE;
      break;
    default: {
      // HSISYS, and the unassigned codes 0x28, 0x30, 0x38.
      const uint32_t hsidiv = 1U << ((RCC->CR & RCC_CR_HSIDIV) >> RCC_CR_HSIDIV_Pos);
      clock = HSI_VALUE / hsidiv;
      break;
    }
  }
  const uint32_t shift = AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
  SystemCoreClock = clock >> shift;
}

}  // extern "C"
