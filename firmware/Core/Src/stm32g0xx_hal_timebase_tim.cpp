// The HAL tick source: TIM6 as a 1 kHz time base with its update interrupt, in place of the
// HAL's SysTick default (SysTick belongs to the kernel). HAL_TIM_PeriodElapsedCallback in main
// turns each update into one HAL tick.
#include "stm32g0xx_hal.h"

extern "C" {

TIM_HandleTypeDef htim6;

// Called by HAL_Init and again by the clock set-up after each change of SystemCoreClock, so the
// counter stays at 1 MHz whatever PCLK is. The priority is applied as given and deliberately not
// recorded in uwTickPrio.
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
  uint32_t uwTimclock;
  uint32_t uwPrescalerValue;

  HAL_NVIC_SetPriority(TIM6_IRQn, TickPriority, 0U);
  HAL_NVIC_EnableIRQ(TIM6_IRQn);
  __HAL_RCC_TIM6_CLK_ENABLE();

  // With the APB divider at 1 the timer runs from PCLK itself.
  uwTimclock = HAL_RCC_GetPCLK1Freq();
  uwPrescalerValue = uwTimclock / 1000000U - 1U;

  htim6.Instance = TIM6;
  htim6.Init.Prescaler = uwPrescalerValue;
  htim6.Init.CounterMode = TIM_COUNTERMODE_UP;
  htim6.Init.Period = 1000000U / 1000U - 1U;  // 1000 counts of 1 us: one update per ms
  htim6.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
  if (HAL_TIM_Base_Init(&htim6) != HAL_OK) {
    return HAL_ERROR;
  }
  return HAL_TIM_Base_Start_IT(&htim6);
}

// Only the interrupt stops; the counter runs on, so its single update flag collects the whole
// suspended stretch into one tick.
void HAL_SuspendTick(void) {
  __HAL_TIM_DISABLE_IT(&htim6, TIM_IT_UPDATE);
}

void HAL_ResumeTick(void) {
  __HAL_TIM_ENABLE_IT(&htim6, TIM_IT_UPDATE);
}

}  // extern "C"
