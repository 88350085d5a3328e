/* The HAL's C API compiles as C11: every header through stm32g0xx_hal.h, and the pin labels. */
#include "main.h"

/* Handle records are filled field by field from C, as the application unit does. */
static TIM_HandleTypeDef check_tim;
static UART_HandleTypeDef check_uart;
static ADC_HandleTypeDef check_adc;

void hal_header_check(void) {
  check_tim.Instance = TIM1;
  check_tim.Init.Period = 99U;
  check_uart.Instance = USART2;
  check_uart.Init.BaudRate = 115200U;
  check_adc.Instance = ADC1;
  check_adc.Init.ContinuousConvMode = ENABLE;
  (void)HAL_GPIO_ReadPin(B1_GPIO_Port, B1_Pin);
}
