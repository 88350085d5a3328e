// HAL core: HAL_Init, the millisecond tick and its globals, the system-wide weak hooks (the
// SysTick-based tick source is only the default; the system brings its own), and the SYSCFG
// dead-battery strobe.
#include "reg.hpp"

namespace hal {

HAL_StatusTypeDef wait_field(const Reg& reg, std::uint32_t mask, std::uint32_t value,
                             std::uint32_t timeout_ms) {
  return wait_until([&reg, mask, value] { return (reg & mask) == value; }, timeout_ms);
}

}  // namespace hal

extern "C" {

volatile uint32_t uwTick;
// Out of the valid range 0..3 until a tick source records a real priority.
uint32_t uwTickPrio = 1UL << __NVIC_PRIO_BITS;
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

HAL_StatusTypeDef HAL_Init(void) {
#if (PREFETCH_ENABLE != 0U)
  __HAL_FLASH_PREFETCH_BUFFER_ENABLE();
#endif
#if (INSTRUCTION_CACHE_ENABLE == 0U)
  __HAL_FLASH_INSTRUCTION_CACHE_DISABLE();
#endif
  if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

__weak void HAL_MspInit(void) {}
__weak void HAL_MspDeInit(void) {}

__weak HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
  if (TickPriority >= (1UL << __NVIC_PRIO_BITS)) return HAL_ERROR;
  if (HAL_SYSTICK_Config(SystemCoreClock / (1000U / uint32_t(uwTickFreq))) != 0U) return HAL_ERROR;
  HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0U);
  uwTickPrio = TickPriority;
  return HAL_OK;
}

__weak void HAL_SuspendTick(void) {
  hal::clear_bits(SysTick->CTRL, SysTick_CTRL_TICKINT_Msk);
}
__weak void HAL_ResumeTick(void) {
  hal::set_bits(SysTick->CTRL, SysTick_CTRL_TICKINT_Msk);
}

__weak void HAL_IncTick(void) {
  uwTick = uwTick + uint32_t(uwTickFreq);
}
__weak uint32_t HAL_GetTick(void) {
  return uwTick;
}

__weak void HAL_Delay(uint32_t Delay) {
  const uint32_t start = HAL_GetTick();
  uint32_t wait = Delay;
  // The first tick may come at once, so one more keeps the wait at least Delay long.
  if (wait < HAL_MAX_DELAY) wait += uint32_t(uwTickFreq);
  while (HAL_GetTick() - start < wait) {
  }
}

uint32_t HAL_GetTickPrio(void) {
  return uwTickPrio;
}
HAL_TickFreqTypeDef HAL_GetTickFreq(void) {
  return uwTickFreq;
}

void HAL_SYSCFG_StrobeDBattpinsConfig(uint32_t ConfigDeadBattery) {
  hal::modify(SYSCFG->CFGR1, SYSCFG_CFGR1_UCPD1_STROBE | SYSCFG_CFGR1_UCPD2_STROBE,
              ConfigDeadBattery & (SYSCFG_CFGR1_UCPD1_STROBE | SYSCFG_CFGR1_UCPD2_STROBE));
}

}  // extern "C"
