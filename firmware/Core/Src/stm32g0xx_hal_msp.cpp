// The low-level hooks the HAL calls while it initialises: bus clocks, pins, PendSV's priority and
// the dead-battery strobe. Each peripheral's own clock goes on before its port clock, and both
// before its pins are configured; a hook acts only on the instance it serves.
#include "main.h"

namespace {

// Port A pins at low speed: the one pin set-up every hook below needs.
__attribute__((noinline)) void init_port_a_pins(uint32_t pins, uint32_t mode, uint32_t pull,
                                                uint32_t alternate) {
  GPIO_InitTypeDef GPIO_InitStruct = {};
  GPIO_InitStruct.Pin = pins;
  GPIO_InitStruct.Mode = mode;
  GPIO_InitStruct.Pull = pull;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;
  GPIO_InitStruct.Alternate = alternate;
  HAL_GPIO_Init(GPIOA, &GPIO_InitStruct);
}

}  // namespace

void HAL_MspInit(void) {
  __HAL_RCC_SYSCFG_CLK_ENABLE();
  // The voltage-range write of the clock set-up reaches PWR only with its clock on.
  __HAL_RCC_PWR_CLK_ENABLE();
  // The kernel's context switch runs below everything else.
  HAL_NVIC_SetPriority(PendSV_IRQn, 3, 0);
  HAL_SYSCFG_StrobeDBattpinsConfig(SYSCFG_CFGR1_UCPD1_STROBE | SYSCFG_CFGR1_UCPD2_STROBE);
}

void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc) {
  if (hadc->Instance == ADC1) {
    __HAL_RCC_ADC_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    // PA1: ADC1 channel 1 (speed and function unused in analog mode).
    init_port_a_pins(GPIO_PIN_1, GPIO_MODE_ANALOG, GPIO_NOPULL, 0U);
  }
}

void HAL_TIM_PWM_MspInit(TIM_HandleTypeDef* htim_pwm) {
  // Only the clock here: PA8 is routed once the channel is configured (HAL_TIM_MspPostInit).
  if (htim_pwm->Instance == TIM1) {
    __HAL_RCC_TIM1_CLK_ENABLE();
  }
}

void HAL_TIM_MspPostInit(TIM_HandleTypeDef* htim) {
  if (htim->Instance == TIM1) {
    __HAL_RCC_GPIOA_CLK_ENABLE();
    // PA8: TIM1 channel 1.
    init_port_a_pins(GPIO_PIN_8, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_AF2_TIM1);
  }
}

void HAL_UART_MspInit(UART_HandleTypeDef* huart) {
  if (huart->Instance == USART2) {
    __HAL_RCC_USART2_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    // PA2 TX, PA3 RX; the pull-ups hold the line idle while nothing drives it.
    init_port_a_pins(GPIO_PIN_2 | GPIO_PIN_3, GPIO_MODE_AF_PP, GPIO_PULLUP, GPIO_AF1_USART2);
  }
}
