// The application unit: brings the board up in its fixed order (HAL and tick, clock tree, GPIO,
// ADC1, TIM1, USART2, then the PWM output and the conversions), creates the three threads and
// hands the processor to the kernel. "LedBlink" toggles LD4 every led_period ms, the button
// callback steps led_period with a 10 ms debounce, "PWMLed" copies the ADC1 reading into the TIM1
// duty, and "UartTransmit" prints both every 300 ms. The unit also holds the peripheral handles,
// turns TIM6 updates into HAL ticks, and traps every set-up failure in Error_Handler.
#include "main.h"

#include <cstdio>
#include <cstring>

#include "cmsis_os2.h"

ADC_HandleTypeDef hadc1;
TIM_HandleTypeDef htim1;
UART_HandleTypeDef huart2;

// Shared state. Each variable has one writing context and no lock guards it: led_period is
// written by the button callback (EXTI interrupt) and read by two threads, pwm_val is written by
// "PWMLed" and read by "UartTransmit". volatile makes every access one whole, naturally aligned
// load or store of the variable's width, fetched afresh on each pass of a thread loop, so no
// reader sees a half-written value or a copy from an earlier pass.
volatile uint16_t led_period = 200;  // ms between LED toggles: 200, 400, 600, 800 or 1000
volatile uint32_t adc_val;           // last ADC1 reading, 0-4095
volatile uint8_t pwm_val;            // PWM duty in whole percent, 0-100
volatile uint32_t previousMillis;    // HAL tick of the last accepted press
volatile uint32_t currentMillis;     // HAL tick of the latest falling edge
uint8_t msg_buff[64];                // status text, used by "UartTransmit" alone

osThreadId_t LedBlinkHandle;
osThreadId_t PWMLedHandle;
osThreadId_t UartTransmitHandle;

// Stacks and control blocks come from the kernel heap (no memory supplied).
extern const osThreadAttr_t LedBlink_attributes = {
    .name = "LedBlink",
    .attr_bits = 0,
    .cb_mem = NULL,
    .cb_size = 0,
    .stack_mem = NULL,
    .stack_size = 512,
    .priority = osPriorityNormal,
    .tz_module = 0,
    .reserved = 0,
};
extern const osThreadAttr_t PWMLed_attributes = {
    .name = "PWMLed",
    .attr_bits = 0,
    .cb_mem = NULL,
    .cb_size = 0,
    .stack_mem = NULL,
    .stack_size = 512,
    .priority = osPriorityNormal,
    .tz_module = 0,
    .reserved = 0,
};
extern const osThreadAttr_t UartTransmit_attributes = {
    .name = "UartTransmit",
    .attr_bits = 0,
    .cb_mem = NULL,
    .cb_size = 0,
    .stack_mem = NULL,
    .stack_size = 512,
    .priority = osPriorityNormal,
    .tz_module = 0,
    .reserved = 0,
};

extern "C" {
void StartLedBlink(void* argument);
void StartPWMLed(void* argument);
void StartUartTransmit(void* argument);
}

static void MX_GPIO_Init(void);
static void MX_ADC1_Init(void);
static void MX_TIM1_Init(void);
static void MX_USART2_UART_Init(void);

int main(void) {
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  MX_ADC1_Init();
  MX_TIM1_Init();
  MX_USART2_UART_Init();
  HAL_TIM_PWM_Start(&htim1, TIM_CHANNEL_1);
  HAL_ADC_Start(&hadc1);

  // From the first thread creation until the first thread runs the kernel keeps interrupts
  // masked; a button edge or tick in that window is taken when "UartTransmit" starts.
  osKernelInitialize();
  LedBlinkHandle = osThreadNew(StartLedBlink, NULL, &LedBlink_attributes);
  PWMLedHandle = osThreadNew(StartPWMLed, NULL, &PWMLed_attributes);
  UartTransmitHandle = osThreadNew(StartUartTransmit, NULL, &UartTransmit_attributes);
  osKernelStart();

  // Reached only if the kernel could not start.
  while (1) {
  }
}

void SystemClock_Config(void) {
  RCC_OscInitTypeDef RCC_OscInitStruct = {};
  RCC_ClkInitTypeDef RCC_ClkInitStruct = {};
  RCC_PeriphCLKInitTypeDef PeriphClkInit = {};

  // Range 1 is what 64 MHz needs; a slow VOSF is not fatal, so the result is not looked at.
  HAL_PWREx_ControlVoltageScaling(PWR_REGULATOR_VOLTAGE_SCALE1);

  RCC_OscInitStruct.OscillatorType = RCC_OSCILLATORTYPE_HSI;
  RCC_OscInitStruct.HSIState = RCC_HSI_ON;
  RCC_OscInitStruct.HSIDiv = RCC_HSI_DIV1;
  RCC_OscInitStruct.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  RCC_OscInitStruct.PLL.PLLState = RCC_PLL_ON;
  RCC_OscInitStruct.PLL.PLLSource = RCC_PLLSOURCE_HSI;
  RCC_OscInitStruct.PLL.PLLM = RCC_PLLM_DIV1;
  RCC_OscInitStruct.PLL.PLLN = 8;
  RCC_OscInitStruct.PLL.PLLP = RCC_PLLP_DIV2;
  RCC_OscInitStruct.PLL.PLLR = RCC_PLLR_DIV2;
  if (HAL_RCC_OscConfig(&RCC_OscInitStruct) != HAL_OK) {
    Error_Handler();
  }

  RCC_ClkInitStruct.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1;
  RCC_ClkInitStruct.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
  RCC_ClkInitStruct.AHBCLKDivider = RCC_SYSCLK_DIV1;
  RCC_ClkInitStruct.APB1CLKDivider = RCC_HCLK_DIV1;
  if (HAL_RCC_ClockConfig(&RCC_ClkInitStruct, FLASH_LATENCY_2) != HAL_OK) {
    Error_Handler();
  }

  PeriphClkInit.PeriphClockSelection = RCC_PERIPHCLK_USART2 | RCC_PERIPHCLK_ADC;
  PeriphClkInit.Usart2ClockSelection = RCC_USART2CLKSOURCE_PCLK1;
  PeriphClkInit.AdcClockSelection = RCC_ADCCLKSOURCE_SYSCLK;
  if (HAL_RCCEx_PeriphCLKConfig(&PeriphClkInit) != HAL_OK) {
    Error_Handler();
  }
}

static void MX_ADC1_Init(void) {
  ADC_ChannelConfTypeDef sConfig = {};

  hadc1.Instance = ADC1;
  hadc1.Init.ClockPrescaler = ADC_CLOCK_SYNC_PCLK_DIV2;
  hadc1.Init.Resolution = ADC_RESOLUTION_12B;
  hadc1.Init.DataAlign = ADC_DATAALIGN_RIGHT;
  hadc1.Init.ScanConvMode = ADC_SCAN_DISABLE;
  hadc1.Init.EOCSelection = ADC_EOC_SINGLE_CONV;
  hadc1.Init.LowPowerAutoWait = DISABLE;
  hadc1.Init.LowPowerAutoPowerOff = DISABLE;
  hadc1.Init.ContinuousConvMode = ENABLE;
  hadc1.Init.NbrOfConversion = 1;
  hadc1.Init.DiscontinuousConvMode = DISABLE;
  hadc1.Init.ExternalTrigConv = ADC_SOFTWARE_START;
  hadc1.Init.ExternalTrigConvEdge = ADC_EXTERNALTRIGCONVEDGE_NONE;
  hadc1.Init.DMAContinuousRequests = DISABLE;
  hadc1.Init.Overrun = ADC_OVR_DATA_PRESERVED;
  hadc1.Init.SamplingTimeCommon1 = ADC_SAMPLETIME_1CYCLE_5;
  hadc1.Init.SamplingTimeCommon2 = ADC_SAMPLETIME_1CYCLE_5;
  hadc1.Init.OversamplingMode = DISABLE;
  hadc1.Init.TriggerFrequencyMode = ADC_TRIGGER_FREQ_HIGH;
  if (HAL_ADC_Init(&hadc1) != HAL_OK) {
    Error_Handler();
  }

  sConfig.Channel = ADC_CHANNEL_1;
  sConfig.Rank = ADC_REGULAR_RANK_1;
  sConfig.SamplingTime = ADC_SAMPLINGTIME_COMMON_1;
  if (HAL_ADC_ConfigChannel(&hadc1, &sConfig) != HAL_OK) {
    Error_Handler();
  }
}

static void MX_TIM1_Init(void) {
  TIM_MasterConfigTypeDef sMasterConfig = {};
  TIM_OC_InitTypeDef sConfigOC = {};
  TIM_BreakDeadTimeConfigTypeDef sBreakDeadTimeConfig = {};

  htim1.Instance = TIM1;
  htim1.Init.Prescaler = 6399;
  htim1.Init.CounterMode = TIM_COUNTERMODE_UP;
  htim1.Init.Period = 99;
  htim1.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
  htim1.Init.RepetitionCounter = 0;
  htim1.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
  if (HAL_TIM_PWM_Init(&htim1) != HAL_OK) {
    Error_Handler();
  }

  sMasterConfig.MasterOutputTrigger = TIM_TRGO_RESET;
  sMasterConfig.MasterOutputTrigger2 = TIM_TRGO2_RESET;
  sMasterConfig.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
  if (HAL_TIMEx_MasterConfigSynchronization(&htim1, &sMasterConfig) != HAL_OK) {
    Error_Handler();
  }

  sConfigOC.OCMode = TIM_OCMODE_PWM1;
  sConfigOC.Pulse = 0;
  sConfigOC.OCPolarity = TIM_OCPOLARITY_HIGH;
  sConfigOC.OCNPolarity = TIM_OCNPOLARITY_HIGH;
  sConfigOC.OCFastMode = TIM_OCFAST_DISABLE;
  sConfigOC.OCIdleState = TIM_OCIDLESTATE_RESET;
  sConfigOC.OCNIdleState = TIM_OCNIDLESTATE_RESET;
  if (HAL_TIM_PWM_ConfigChannel(&htim1, &sConfigOC, TIM_CHANNEL_1) != HAL_OK) {
    Error_Handler();
  }

  sBreakDeadTimeConfig.OffStateRunMode = TIM_OSSR_DISABLE;
  sBreakDeadTimeConfig.OffStateIDLEMode = TIM_OSSI_DISABLE;
  sBreakDeadTimeConfig.LockLevel = TIM_LOCKLEVEL_OFF;
  sBreakDeadTimeConfig.DeadTime = 0;
  sBreakDeadTimeConfig.BreakState = TIM_BREAK_DISABLE;
  sBreakDeadTimeConfig.BreakPolarity = TIM_BREAKPOLARITY_HIGH;
  sBreakDeadTimeConfig.BreakFilter = 0;
  sBreakDeadTimeConfig.BreakAFMode = TIM_BREAK_AFMODE_INPUT;
  sBreakDeadTimeConfig.Break2State = TIM_BREAK2_DISABLE;
  sBreakDeadTimeConfig.Break2Polarity = TIM_BREAK2POLARITY_HIGH;
  sBreakDeadTimeConfig.Break2Filter = 0;
  sBreakDeadTimeConfig.Break2AFMode = TIM_BREAK2_AFMODE_INPUT;
  sBreakDeadTimeConfig.AutomaticOutput = TIM_AUTOMATICOUTPUT_DISABLE;
  if (HAL_TIMEx_ConfigBreakDeadTime(&htim1, &sBreakDeadTimeConfig) != HAL_OK) {
    Error_Handler();
  }

  // PA8 joins the timer only now, with channel 1 at compare 0 and its output still off.
  HAL_TIM_MspPostInit(&htim1);
}

static void MX_USART2_UART_Init(void) {
  huart2.Instance = USART2;
  huart2.Init.BaudRate = 115200;
  huart2.Init.WordLength = UART_WORDLENGTH_8B;
  huart2.Init.StopBits = UART_STOPBITS_1;
  huart2.Init.Parity = UART_PARITY_NONE;
  huart2.Init.Mode = UART_MODE_TX_RX;
  huart2.Init.HwFlowCtl = UART_HWCONTROL_NONE;
  huart2.Init.OverSampling = UART_OVERSAMPLING_16;
  huart2.Init.OneBitSampling = UART_ONE_BIT_SAMPLE_DISABLE;
  huart2.Init.ClockPrescaler = UART_PRESCALER_DIV1;
  huart2.AdvancedInit.AdvFeatureInit = UART_ADVFEATURE_NO_INIT;
  if (HAL_UART_Init(&huart2) != HAL_OK) {
    Error_Handler();
  }
  if (HAL_UARTEx_SetTxFifoThreshold(&huart2, UART_TXFIFO_THRESHOLD_1_8) != HAL_OK) {
    Error_Handler();
  }
  if (HAL_UARTEx_SetRxFifoThreshold(&huart2, UART_RXFIFO_THRESHOLD_1_8) != HAL_OK) {
    Error_Handler();
  }
  if (HAL_UARTEx_DisableFifoMode(&huart2) != HAL_OK) {
    Error_Handler();
  }
}

static void MX_GPIO_Init(void) {
  GPIO_InitTypeDef GPIO_InitStruct = {};

  __HAL_RCC_GPIOC_CLK_ENABLE();
  __HAL_RCC_GPIOF_CLK_ENABLE();
  __HAL_RCC_GPIOA_CLK_ENABLE();

  // The latch is low before the pin becomes an output, so the LED never flashes at start-up.
  HAL_GPIO_WritePin(LED_GREEN_GPIO_Port, LED_GREEN_Pin, GPIO_PIN_RESET);

  GPIO_InitStruct.Pin = B1_Pin;
  GPIO_InitStruct.Mode = GPIO_MODE_IT_FALLING;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  HAL_GPIO_Init(B1_GPIO_Port, &GPIO_InitStruct);

  GPIO_InitStruct.Pin = LED_GREEN_Pin;
  GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;
  GPIO_InitStruct.Pull = GPIO_NOPULL;
  GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_HIGH;
  HAL_GPIO_Init(LED_GREEN_GPIO_Port, &GPIO_InitStruct);

  HAL_NVIC_SetPriority(EXTI4_15_IRQn, 3, 0);
  HAL_NVIC_EnableIRQ(EXTI4_15_IRQn);
}

extern "C" {

// B1 on PC13, falling edge, EXTI4_15 interrupt at priority 3. A press counts only when more than
// 10 ms of HAL tick have passed since the last accepted one; rejected edges do not restart the
// window. The unsigned difference stays right across the wrap of the tick.
void HAL_GPIO_EXTI_Falling_Callback(uint16_t GPIO_Pin) {
  const uint32_t now = HAL_GetTick();
  currentMillis = now;
  if (GPIO_Pin != B1_Pin) {
    return;
  }
  if (now - previousMillis <= 10) {
    return;
  }
  // One store of the finished value: a thread never sees the transient 1200.
  uint16_t period = static_cast<uint16_t>(led_period + 200);
  if (period == 1200) {
    period = 200;
  }
  led_period = period;
  previousMillis = now;
}

// Toggles LD4, then sleeps the period current when the sleep starts; a press during a sleep
// shows from the next one on.
void StartLedBlink(void* argument) {
  (void)argument;
  for (;;) {
    HAL_GPIO_TogglePin(LED_GREEN_GPIO_Port, LED_GREEN_Pin);
    osDelay(led_period);
  }
}

// Never sleeps: shares the processor with the other two threads through time slicing. With
// compare preload the new duty takes effect at the next 10 ms PWM period.
void StartPWMLed(void* argument) {
  (void)argument;
  for (;;) {
    const uint32_t reading = HAL_ADC_GetValue(&hadc1);
    adc_val = reading;
    // Multiply first, then divide: 0-40 give 0 %, 4095 alone gives 100 %.
    const uint8_t duty = static_cast<uint8_t>(reading * 100U / 4095U);
    pwm_val = duty;
    htim1.Instance->CCR1 = duty;
  }
}

// Formats the status text from the values current now, sends it by polling, then sleeps 300 ms.
// With led_period 200-1000 and pwm_val 0-100 the text is always 47 bytes.
// Stack: the C library's formatting takes 436 bytes, 452 with this frame, of the 512; an
// interrupt frame on top of that still leaves 24. A task switch (68 bytes: the two saved halves
// of the context and the exception entry's alignment pad) never lands there, since formatting
// ends within about 75 us of the tick that starts this thread's turn. Anything deeper here needs a
// larger stack.
void StartUartTransmit(void* argument) {
  (void)argument;
  for (;;) {
    char* const text = reinterpret_cast<char*>(msg_buff);
    sprintf(text, "\n\nLD4 Periyodu = %4d ms.\nPWM Duty Cycle = %%%3d",
            static_cast<int>(led_period), static_cast<int>(pwm_val));
    HAL_UART_Transmit(&huart2, msg_buff, static_cast<uint16_t>(strlen(text)), HAL_MAX_DELAY);
    osDelay(300);
  }
}

}  // extern "C"

void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim) {
  // TIM6 is the HAL tick; other timers' updates mean nothing here.
  if (htim->Instance == TIM6) {
    HAL_IncTick();
  }
}

// Kept out of line: every failure stops at this one address, where a debugger can break.
__attribute__((noinline)) void Error_Handler(void) {
  __disable_irq();
  while (1) {
  }
}
