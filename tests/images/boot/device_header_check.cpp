// Compiles the device layer as C++20 with the firmware's warnings, and pins values the firmware
// relies on by name.
#include "stm32g0xx.h"

static_assert(RCC_BASE == 0x40021000UL && EXTI_BASE == 0x40021800UL &&
              FLASH_R_BASE == 0x40022000UL);
static_assert(PWR_BASE == 0x40007000UL && SYSCFG_BASE == 0x40010000UL && DBG_BASE == 0x40015800UL);
static_assert(TIM1_BASE == 0x40012C00UL && TIM6_BASE == 0x40001000UL &&
              USART2_BASE == 0x40004400UL);
static_assert(ADC1_BASE == 0x40012400UL && ADC1_COMMON_BASE == 0x40012708UL);
static_assert(GPIOA_BASE == 0x50000000UL && GPIOC_BASE == 0x50000800UL &&
              GPIOF_BASE == 0x50001400UL);
static_assert(RCC_CR_PLLON == (1UL << 24) && RCC_CR_PLLRDY == (1UL << 25) &&
              RCC_CR_HSIDIV == 0x3800UL);
static_assert(RCC_CFGR_SW == 0x7UL && RCC_CFGR_SWS == 0x38UL && RCC_CFGR_HPRE == 0xF00UL &&
              RCC_CFGR_PPRE == 0x7000UL);
static_assert(RCC_PLLCFGR_PLLSRC == 0x3UL && RCC_PLLCFGR_PLLM == 0x70UL &&
              RCC_PLLCFGR_PLLN == 0x7F00UL && RCC_PLLCFGR_PLLR == 0xE0000000UL &&
              RCC_PLLCFGR_PLLSRC_HSE == 3UL && RCC_PLLCFGR_PLLSRC_HSI == 2UL);
static_assert(RCC_IOPENR_GPIOAEN == 1UL && RCC_IOPENR_GPIOCEN == 4UL &&
              RCC_IOPENR_GPIOFEN == 0x20UL);
static_assert(RCC_APBENR1_PWREN == (1UL << 28) && RCC_APBENR1_TIM6EN == (1UL << 4) &&
              RCC_APBENR1_USART2EN == (1UL << 17));
static_assert(RCC_APBENR2_SYSCFGEN == 1UL && RCC_APBENR2_TIM1EN == (1UL << 11) &&
              RCC_APBENR2_ADCEN == (1UL << 20));
static_assert(RCC_CCIPR_USART2SEL == 0xCUL && RCC_CCIPR_ADCSEL == 0xC0000000UL);
static_assert(FLASH_ACR_LATENCY == 7UL && FLASH_ACR_PRFTEN == 0x100UL && FLASH_ACR_ICEN == 0x200UL);
static_assert(PWR_CR1_VOS == 0x600UL && PWR_SR2_VOSF == 0x400UL);
static_assert(SYSCFG_CFGR1_UCPD1_STROBE == 0x200UL && SYSCFG_CFGR1_UCPD2_STROBE == 0x400UL);
static_assert(TIM_CR1_CEN == 1UL && TIM_DIER_UIE == 1UL && TIM_SR_UIF == 1UL && TIM_EGR_UG == 1UL);
static_assert(TIM_CCMR1_OC1PE == 8UL && TIM_CCER_CC1E == 1UL && TIM_BDTR_MOE == 0x8000UL);
static_assert(ADC_CR_ADEN == 1UL && ADC_CR_ADVREGEN == (1UL << 28) && ADC_ISR_ADRDY == 1UL &&
              ADC_ISR_CCRDY == (1UL << 13) && ADC_CFGR1_CONT == (1UL << 13));
static_assert(USART_CR1_UE == 1UL && USART_CR1_TE == 8UL && USART_ISR_TEACK == (1UL << 21) &&
              USART_ISR_TXE_TXFNF == 0x80UL && USART_ISR_TC == 0x40UL);
static_assert(EXTI_EXTICR4_EXTI13 == 0xFF00UL && EXTI_FPR1_FPIF13 == 0x2000UL &&
              EXTI_IMR1_IM31 == 0x80000000UL);
static_assert(GPIO_MODER_MODE5 == (3UL << 10) && GPIO_BSRR_BR5 == (1UL << 21) &&
              GPIO_AFRH_AFSEL8 == 0xFUL);
static_assert(SCB_ICSR_PENDSVSET_Msk == (1UL << 28) && SysTick_CTRL_ENABLE_Msk == 1UL);
static_assert(__NVIC_PRIO_BITS == 2);
static_assert(EXTI4_15_IRQn == 7 && TIM6_IRQn == 17 && USART3_4_IRQn == 29 && SVCall_IRQn == -5);

extern "C" uint32_t device_header_check_cpp() {
  NVIC_SetPriority(PendSV_IRQn, 3);
  NVIC_SetPriority(TIM6_IRQn, 4);
  NVIC_DisableIRQ(TIM6_IRQn);
  NVIC_ClearPendingIRQ(TIM6_IRQn);
  NVIC_SetPendingIRQ(TIM6_IRQn);
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  MODIFY_REG(RCC->CFGR, RCC_CFGR_SW, RCC_CFGR_SW_1);
  SET_BIT(RCC->IOPENR, RCC_IOPENR_GPIOAEN);
  GPIOA->BSRR = GPIO_BSRR_BS5;
  __DSB();
  __ISB();
  __DMB();
  __set_PRIMASK(primask);
  __set_PSP(__get_MSP());
  __set_CONTROL(__get_CONTROL());
  __NOP();
  (void)SysTick_Config(64000U);
  return NVIC_GetPriority(PendSV_IRQn) + NVIC_GetPendingIRQ(TIM6_IRQn) + __get_IPSR();
}
