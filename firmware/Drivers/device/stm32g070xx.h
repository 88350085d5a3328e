/* STM32G070xx device layer: interrupt numbers, the register blocks of the peripherals the firmware
 * touches, their base addresses and instance pointers. Written from the project's register fact
 * facts (docs/hardware/: memory-map.md, then one file per block, with their RM0454 sections).
 * Every register offset is pinned by a static assertion, so a layout slip fails the build.
 *
 * Register fields live in stm32g070xx_fields.h, the core (NVIC, SCB, SysTick, intrinsics) in
 * cortex_m0plus.h; both come in through this header. Include stm32g0xx.h rather than this file. */
#ifndef NIVARA_STM32G070XX_H
#define NIVARA_STM32G070XX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Core configuration ---- */
#define __CM0PLUS_REV 0x0001U /* r0p1 */
#define __MPU_PRESENT 0U
#define __VTOR_PRESENT 1U
#define __NVIC_PRIO_BITS 2U
#define __Vendor_SysTickConfig 0U

/* ---- Exception and interrupt numbers ----
 * Core exceptions are negative (exception number - 16); IRQ n is n. IRQs 1, 8 and 15 do not exist
 * on the G070 and have no member, so no code can enable them by name. */
typedef enum {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  SVC_IRQn = -5,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  WWDG_IRQn = 0,
  RTC_TAMP_IRQn = 2,
  FLASH_IRQn = 3,
  RCC_IRQn = 4,
  EXTI0_1_IRQn = 5,
  EXTI2_3_IRQn = 6,
  EXTI4_15_IRQn = 7,
  DMA1_Channel1_IRQn = 9,
  DMA1_Channel2_3_IRQn = 10,
  DMA1_Ch4_7_DMAMUX1_OVR_IRQn = 11,
  ADC1_IRQn = 12,
  TIM1_BRK_UP_TRG_COM_IRQn = 13,
  TIM1_CC_IRQn = 14,
  TIM3_IRQn = 16,
  TIM6_IRQn = 17,
  TIM7_IRQn = 18,
  TIM14_IRQn = 19,
  TIM15_IRQn = 20,
  TIM16_IRQn = 21,
  TIM17_IRQn = 22,
  I2C1_IRQn = 23,
  I2C2_IRQn = 24,
  SPI1_IRQn = 25,
  SPI2_IRQn = 26,
  USART1_IRQn = 27,
  USART2_IRQn = 28,
  USART3_4_IRQn = 29
} IRQn_Type;

/* SVCall under its longer name as well. */
#define SVCall_IRQn SVC_IRQn

#ifdef __cplusplus
}
#endif

#include "cortex_m0plus.h"
#include "system_stm32g0xx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NIVARA_REG_AT(type, member, offset) \
  NIVARA_STATIC_ASSERT(offsetof(type, member) == (offset), #type "." #member " at " #offset)

/* ---- RCC (reset and clock control) ---- */
typedef struct {
  volatile uint32_t CR;
  volatile uint32_t ICSCR;
  volatile uint32_t CFGR;
  volatile uint32_t PLLCFGR;
  uint32_t RESERVED0[2];
  volatile uint32_t CIER;
  volatile uint32_t CIFR;
  volatile uint32_t CICR;
  volatile uint32_t IOPRSTR;
  volatile uint32_t AHBRSTR;
  volatile uint32_t APBRSTR1;
  volatile uint32_t APBRSTR2;
  volatile uint32_t IOPENR;
  volatile uint32_t AHBENR;
  volatile uint32_t APBENR1;
  volatile uint32_t APBENR2;
  volatile uint32_t IOPSMENR;
  volatile uint32_t AHBSMENR;
  volatile uint32_t APBSMENR1;
  volatile uint32_t APBSMENR2;
  volatile uint32_t CCIPR;
  uint32_t RESERVED1; /* CCIPR2 on other G0 parts */
  volatile uint32_t BDCR;
  volatile uint32_t CSR;
} RCC_TypeDef;
NIVARA_REG_AT(RCC_TypeDef, CR, 0x00);
NIVARA_REG_AT(RCC_TypeDef, ICSCR, 0x04);
NIVARA_REG_AT(RCC_TypeDef, CFGR, 0x08);
NIVARA_REG_AT(RCC_TypeDef, PLLCFGR, 0x0C);
NIVARA_REG_AT(RCC_TypeDef, CIER, 0x18);
NIVARA_REG_AT(RCC_TypeDef, CIFR, 0x1C);
NIVARA_REG_AT(RCC_TypeDef, CICR, 0x20);
NIVARA_REG_AT(RCC_TypeDef, IOPRSTR, 0x24);
NIVARA_REG_AT(RCC_TypeDef, AHBRSTR, 0x28);
NIVARA_REG_AT(RCC_TypeDef, APBRSTR1, 0x2C);
NIVARA_REG_AT(RCC_TypeDef, APBRSTR2, 0x30);
NIVARA_REG_AT(RCC_TypeDef, IOPENR, 0x34);
NIVARA_REG_AT(RCC_TypeDef, AHBENR, 0x38);
NIVARA_REG_AT(RCC_TypeDef, APBENR1, 0x3C);
NIVARA_REG_AT(RCC_TypeDef, APBENR2, 0x40);
NIVARA_REG_AT(RCC_TypeDef, IOPSMENR, 0x44);
NIVARA_REG_AT(RCC_TypeDef, AHBSMENR, 0x48);
NIVARA_REG_AT(RCC_TypeDef, APBSMENR1, 0x4C);
NIVARA_REG_AT(RCC_TypeDef, APBSMENR2, 0x50);
NIVARA_REG_AT(RCC_TypeDef, CCIPR, 0x54);
NIVARA_REG_AT(RCC_TypeDef, BDCR, 0x5C);
NIVARA_REG_AT(RCC_TypeDef, CSR, 0x60);

/* ---- FLASH interface ---- */
typedef struct {
  volatile uint32_t ACR;
  uint32_t RESERVED0;
  volatile uint32_t KEYR;
  volatile uint32_t OPTKEYR;
  volatile uint32_t SR;
  volatile uint32_t CR;
  volatile uint32_t ECCR;
  uint32_t RESERVED1;
  volatile uint32_t OPTR;
  uint32_t RESERVED2[2];
  volatile uint32_t WRP1AR;
  volatile uint32_t WRP1BR;
} FLASH_TypeDef;
NIVARA_REG_AT(FLASH_TypeDef, ACR, 0x00);
NIVARA_REG_AT(FLASH_TypeDef, KEYR, 0x08);
NIVARA_REG_AT(FLASH_TypeDef, OPTKEYR, 0x0C);
NIVARA_REG_AT(FLASH_TypeDef, SR, 0x10);
NIVARA_REG_AT(FLASH_TypeDef, CR, 0x14);
NIVARA_REG_AT(FLASH_TypeDef, ECCR, 0x18);
NIVARA_REG_AT(FLASH_TypeDef, OPTR, 0x20);
NIVARA_REG_AT(FLASH_TypeDef, WRP1AR, 0x2C);
NIVARA_REG_AT(FLASH_TypeDef, WRP1BR, 0x30);

/* ---- PWR (power control) ---- */
typedef struct {
  volatile uint32_t CR1;
  uint32_t RESERVED0;
  volatile uint32_t CR3;
  uint32_t RESERVED1[2];
  volatile uint32_t SR2;
  uint32_t RESERVED2[2];
  volatile uint32_t PUCRA;
  volatile uint32_t PDCRA;
  volatile uint32_t PUCRB;
  volatile uint32_t PDCRB;
  volatile uint32_t PUCRC;
  volatile uint32_t PDCRC;
  volatile uint32_t PUCRD;
  volatile uint32_t PDCRD;
  uint32_t RESERVED3[2]; /* port E: not on the G070 */
  volatile uint32_t PUCRF;
  volatile uint32_t PDCRF;
} PWR_TypeDef;
NIVARA_REG_AT(PWR_TypeDef, CR1, 0x00);
NIVARA_REG_AT(PWR_TypeDef, CR3, 0x08);
NIVARA_REG_AT(PWR_TypeDef, SR2, 0x14);
NIVARA_REG_AT(PWR_TypeDef, PUCRA, 0x20);
NIVARA_REG_AT(PWR_TypeDef, PDCRA, 0x24);
NIVARA_REG_AT(PWR_TypeDef, PUCRB, 0x28);
NIVARA_REG_AT(PWR_TypeDef, PDCRB, 0x2C);
NIVARA_REG_AT(PWR_TypeDef, PUCRC, 0x30);
NIVARA_REG_AT(PWR_TypeDef, PDCRC, 0x34);
NIVARA_REG_AT(PWR_TypeDef, PUCRD, 0x38);
NIVARA_REG_AT(PWR_TypeDef, PDCRD, 0x3C);
NIVARA_REG_AT(PWR_TypeDef, PUCRF, 0x48);
NIVARA_REG_AT(PWR_TypeDef, PDCRF, 0x4C);

/* ---- SYSCFG ---- */
typedef struct {
  volatile uint32_t CFGR1;
  uint32_t RESERVED0[5];
  volatile uint32_t CFGR2;
  uint32_t RESERVED1[25];
  volatile uint32_t IT_LINE_SR[32]; /* ITLINE0..ITLINE31 */
} SYSCFG_TypeDef;
NIVARA_REG_AT(SYSCFG_TypeDef, CFGR1, 0x00);
NIVARA_REG_AT(SYSCFG_TypeDef, CFGR2, 0x18);
NIVARA_REG_AT(SYSCFG_TypeDef, IT_LINE_SR, 0x80);
NIVARA_REG_AT(SYSCFG_TypeDef, IT_LINE_SR[7], 0x9C);
NIVARA_REG_AT(SYSCFG_TypeDef, IT_LINE_SR[17], 0xC4);
NIVARA_REG_AT(SYSCFG_TypeDef, IT_LINE_SR[28], 0xF0);

/* ---- EXTI ---- */
typedef struct {
  volatile uint32_t RTSR1;
  volatile uint32_t FTSR1;
  volatile uint32_t SWIER1;
  volatile uint32_t RPR1;
  volatile uint32_t FPR1;
  uint32_t RESERVED0[19];
  volatile uint32_t EXTICR[4]; /* EXTICR1..EXTICR4 */
  uint32_t RESERVED1[4];
  volatile uint32_t IMR1;
  volatile uint32_t EMR1;
} EXTI_TypeDef;
NIVARA_REG_AT(EXTI_TypeDef, RTSR1, 0x00);
NIVARA_REG_AT(EXTI_TypeDef, FTSR1, 0x04);
NIVARA_REG_AT(EXTI_TypeDef, SWIER1, 0x08);
NIVARA_REG_AT(EXTI_TypeDef, RPR1, 0x0C);
NIVARA_REG_AT(EXTI_TypeDef, FPR1, 0x10);
NIVARA_REG_AT(EXTI_TypeDef, EXTICR, 0x60);
NIVARA_REG_AT(EXTI_TypeDef, EXTICR[3], 0x6C);
NIVARA_REG_AT(EXTI_TypeDef, IMR1, 0x80);
NIVARA_REG_AT(EXTI_TypeDef, EMR1, 0x84);

/* ---- GPIO ---- */
typedef struct {
  volatile uint32_t MODER;
  volatile uint32_t OTYPER;
  volatile uint32_t OSPEEDR;
  volatile uint32_t PUPDR;
  volatile uint32_t IDR;
  volatile uint32_t ODR;
  volatile uint32_t BSRR;
  volatile uint32_t LCKR;
  volatile uint32_t AFR[2]; /* AFRL, AFRH */
  volatile uint32_t BRR;
} GPIO_TypeDef;
NIVARA_REG_AT(GPIO_TypeDef, MODER, 0x00);
NIVARA_REG_AT(GPIO_TypeDef, OTYPER, 0x04);
NIVARA_REG_AT(GPIO_TypeDef, OSPEEDR, 0x08);
NIVARA_REG_AT(GPIO_TypeDef, PUPDR, 0x0C);
NIVARA_REG_AT(GPIO_TypeDef, IDR, 0x10);
NIVARA_REG_AT(GPIO_TypeDef, ODR, 0x14);
NIVARA_REG_AT(GPIO_TypeDef, BSRR, 0x18);
NIVARA_REG_AT(GPIO_TypeDef, LCKR, 0x1C);
NIVARA_REG_AT(GPIO_TypeDef, AFR, 0x20);
NIVARA_REG_AT(GPIO_TypeDef, AFR[1], 0x24);
NIVARA_REG_AT(GPIO_TypeDef, BRR, 0x28);

/* ---- TIM: one layout for the advanced TIM1 and the basic TIM6/TIM7 (which implement only CR1,
 * CR2, DIER, SR, EGR, CNT, PSC and ARR of it). TISEL is listed for TIM1 by newer sources; its
 * presence on the G070 is unconfirmed, so nothing here relies on it. ---- */
typedef struct {
  volatile uint32_t CR1;
  volatile uint32_t CR2;
  volatile uint32_t SMCR;
  volatile uint32_t DIER;
  volatile uint32_t SR;
  volatile uint32_t EGR;
  volatile uint32_t CCMR1;
  volatile uint32_t CCMR2;
  volatile uint32_t CCER;
  volatile uint32_t CNT;
  volatile uint32_t PSC;
  volatile uint32_t ARR;
  volatile uint32_t RCR;
  volatile uint32_t CCR1;
  volatile uint32_t CCR2;
  volatile uint32_t CCR3;
  volatile uint32_t CCR4;
  volatile uint32_t BDTR;
  volatile uint32_t DCR;
  volatile uint32_t DMAR;
  volatile uint32_t OR1;
  volatile uint32_t CCMR3;
  volatile uint32_t CCR5;
  volatile uint32_t CCR6;
  volatile uint32_t AF1;
  volatile uint32_t AF2;
  volatile uint32_t TISEL;
} TIM_TypeDef;
NIVARA_REG_AT(TIM_TypeDef, CR1, 0x00);
NIVARA_REG_AT(TIM_TypeDef, CR2, 0x04);
NIVARA_REG_AT(TIM_TypeDef, SMCR, 0x08);
NIVARA_REG_AT(TIM_TypeDef, DIER, 0x0C);
NIVARA_REG_AT(TIM_TypeDef, SR, 0x10);
NIVARA_REG_AT(TIM_TypeDef, EGR, 0x14);
NIVARA_REG_AT(TIM_TypeDef, CCMR1, 0x18);
NIVARA_REG_AT(TIM_TypeDef, CCMR2, 0x1C);
NIVARA_REG_AT(TIM_TypeDef, CCER, 0x20);
NIVARA_REG_AT(TIM_TypeDef, CNT, 0x24);
NIVARA_REG_AT(TIM_TypeDef, PSC, 0x28);
NIVARA_REG_AT(TIM_TypeDef, ARR, 0x2C);
NIVARA_REG_AT(TIM_TypeDef, RCR, 0x30);
NIVARA_REG_AT(TIM_TypeDef, CCR1, 0x34);
NIVARA_REG_AT(TIM_TypeDef, CCR2, 0x38);
NIVARA_REG_AT(TIM_TypeDef, CCR3, 0x3C);
NIVARA_REG_AT(TIM_TypeDef, CCR4, 0x40);
NIVARA_REG_AT(TIM_TypeDef, BDTR, 0x44);
NIVARA_REG_AT(TIM_TypeDef, DCR, 0x48);
NIVARA_REG_AT(TIM_TypeDef, DMAR, 0x4C);
NIVARA_REG_AT(TIM_TypeDef, OR1, 0x50);
NIVARA_REG_AT(TIM_TypeDef, CCMR3, 0x54);
NIVARA_REG_AT(TIM_TypeDef, CCR5, 0x58);
NIVARA_REG_AT(TIM_TypeDef, CCR6, 0x5C);
NIVARA_REG_AT(TIM_TypeDef, AF1, 0x60);
NIVARA_REG_AT(TIM_TypeDef, AF2, 0x64);
NIVARA_REG_AT(TIM_TypeDef, TISEL, 0x68);

/* ---- ADC ---- */
typedef struct {
  volatile uint32_t ISR;
  volatile uint32_t IER;
  volatile uint32_t CR;
  volatile uint32_t CFGR1;
  volatile uint32_t CFGR2;
  volatile uint32_t SMPR;
  uint32_t RESERVED0[2];
  volatile uint32_t AWD1TR;
  volatile uint32_t AWD2TR;
  volatile uint32_t CHSELR;
  volatile uint32_t AWD3TR;
  uint32_t RESERVED1[4];
  volatile uint32_t DR;
  uint32_t RESERVED2[23];
  volatile uint32_t AWD2CR;
  volatile uint32_t AWD3CR;
  uint32_t RESERVED3[3];
  volatile uint32_t CALFACT;
} ADC_TypeDef;
NIVARA_REG_AT(ADC_TypeDef, ISR, 0x00);
NIVARA_REG_AT(ADC_TypeDef, IER, 0x04);
NIVARA_REG_AT(ADC_TypeDef, CR, 0x08);
NIVARA_REG_AT(ADC_TypeDef, CFGR1, 0x0C);
NIVARA_REG_AT(ADC_TypeDef, CFGR2, 0x10);
NIVARA_REG_AT(ADC_TypeDef, SMPR, 0x14);
NIVARA_REG_AT(ADC_TypeDef, AWD1TR, 0x20);
NIVARA_REG_AT(ADC_TypeDef, AWD2TR, 0x24);
NIVARA_REG_AT(ADC_TypeDef, CHSELR, 0x28);
NIVARA_REG_AT(ADC_TypeDef, AWD3TR, 0x2C);
NIVARA_REG_AT(ADC_TypeDef, DR, 0x40);
NIVARA_REG_AT(ADC_TypeDef, AWD2CR, 0xA0);
NIVARA_REG_AT(ADC_TypeDef, AWD3CR, 0xA4);
NIVARA_REG_AT(ADC_TypeDef, CALFACT, 0xB4);

/* The common register of the ADC, 0x308 past ADC1. */
typedef struct {
  volatile uint32_t CCR;
} ADC_Common_TypeDef;
NIVARA_REG_AT(ADC_Common_TypeDef, CCR, 0x00);

/* ---- USART ---- */
typedef struct {
  volatile uint32_t CR1;
  volatile uint32_t CR2;
  volatile uint32_t CR3;
  volatile uint32_t BRR;
  volatile uint32_t GTPR;
  volatile uint32_t RTOR;
  volatile uint32_t RQR;
  volatile uint32_t ISR;
  volatile uint32_t ICR;
  volatile uint32_t RDR;
  volatile uint32_t TDR;
  volatile uint32_t PRESC;
} USART_TypeDef;
NIVARA_REG_AT(USART_TypeDef, CR1, 0x00);
NIVARA_REG_AT(USART_TypeDef, CR2, 0x04);
NIVARA_REG_AT(USART_TypeDef, CR3, 0x08);
NIVARA_REG_AT(USART_TypeDef, BRR, 0x0C);
NIVARA_REG_AT(USART_TypeDef, GTPR, 0x10);
NIVARA_REG_AT(USART_TypeDef, RTOR, 0x14);
NIVARA_REG_AT(USART_TypeDef, RQR, 0x18);
NIVARA_REG_AT(USART_TypeDef, ISR, 0x1C);
NIVARA_REG_AT(USART_TypeDef, ICR, 0x20);
NIVARA_REG_AT(USART_TypeDef, RDR, 0x24);
NIVARA_REG_AT(USART_TypeDef, TDR, 0x28);
NIVARA_REG_AT(USART_TypeDef, PRESC, 0x2C);

/* ---- DBG (debug support, DBGMCU) ---- */
typedef struct {
  volatile uint32_t IDCODE;
  volatile uint32_t CR;
  volatile uint32_t APBFZ1; /* DBG_APB_FZ1 */
  volatile uint32_t APBFZ2; /* DBG_APB_FZ2 */
} DBG_TypeDef;
NIVARA_REG_AT(DBG_TypeDef, IDCODE, 0x00);
NIVARA_REG_AT(DBG_TypeDef, CR, 0x04);
NIVARA_REG_AT(DBG_TypeDef, APBFZ1, 0x08);
NIVARA_REG_AT(DBG_TypeDef, APBFZ2, 0x0C);

/* ---- Memory map ---- */
#define FLASH_BASE 0x08000000UL
#define FLASH_SIZE (128UL * 1024UL)
#define FLASH_PAGE_SIZE 2048UL
#define SRAM_BASE 0x20000000UL
#define SRAM_SIZE (36UL * 1024UL)
#define SRAM_END (SRAM_BASE + SRAM_SIZE)
#define PERIPH_BASE 0x40000000UL
#define APBPERIPH_BASE PERIPH_BASE
#define AHBPERIPH_BASE (PERIPH_BASE + 0x00020000UL)
#define IOPORT_BASE 0x50000000UL
#define UID_BASE 0x1FFF7590UL
#define DBGMCU_IDCODE_DEV_ID_G07X 0x460UL

/* APB */
#define TIM3_BASE (APBPERIPH_BASE + 0x00000400UL)
#define TIM6_BASE (APBPERIPH_BASE + 0x00001000UL)
#define TIM7_BASE (APBPERIPH_BASE + 0x00001400UL)
#define TIM14_BASE (APBPERIPH_BASE + 0x00002000UL)
#define RTC_BASE (APBPERIPH_BASE + 0x00002800UL)
#define WWDG_BASE (APBPERIPH_BASE + 0x00002C00UL)
#define IWDG_BASE (APBPERIPH_BASE + 0x00003000UL)
#define SPI2_BASE (APBPERIPH_BASE + 0x00003800UL)
#define USART2_BASE (APBPERIPH_BASE + 0x00004400UL)
#define USART3_BASE (APBPERIPH_BASE + 0x00004800UL)
#define USART4_BASE (APBPERIPH_BASE + 0x00004C00UL)
#define I2C1_BASE (APBPERIPH_BASE + 0x00005400UL)
#define I2C2_BASE (APBPERIPH_BASE + 0x00005800UL)
#define PWR_BASE (APBPERIPH_BASE + 0x00007000UL)
#define TAMP_BASE (APBPERIPH_BASE + 0x0000B000UL)
#define SYSCFG_BASE (APBPERIPH_BASE + 0x00010000UL)
#define ADC1_BASE (APBPERIPH_BASE + 0x00012400UL)
#define ADC1_COMMON_BASE (APBPERIPH_BASE + 0x00012708UL)
#define ADC_BASE ADC1_COMMON_BASE
#define TIM1_BASE (APBPERIPH_BASE + 0x00012C00UL)
#define SPI1_BASE (APBPERIPH_BASE + 0x00013000UL)
#define USART1_BASE (APBPERIPH_BASE + 0x00013800UL)
#define TIM15_BASE (APBPERIPH_BASE + 0x00014000UL)
#define TIM16_BASE (APBPERIPH_BASE + 0x00014400UL)
#define TIM17_BASE (APBPERIPH_BASE + 0x00014800UL)
#define DBG_BASE (APBPERIPH_BASE + 0x00015800UL)

/* AHB */
#define DMA1_BASE (AHBPERIPH_BASE + 0x00000000UL)
#define DMAMUX1_BASE (AHBPERIPH_BASE + 0x00000800UL)
#define RCC_BASE (AHBPERIPH_BASE + 0x00001000UL)
#define EXTI_BASE (AHBPERIPH_BASE + 0x00001800UL)
#define FLASH_R_BASE (AHBPERIPH_BASE + 0x00002000UL)
#define CRC_BASE (AHBPERIPH_BASE + 0x00003000UL)

/* IOPORT */
#define GPIOA_BASE (IOPORT_BASE + 0x00000000UL)
#define GPIOB_BASE (IOPORT_BASE + 0x00000400UL)
#define GPIOC_BASE (IOPORT_BASE + 0x00000800UL)
#define GPIOD_BASE (IOPORT_BASE + 0x00000C00UL)
#define GPIOF_BASE (IOPORT_BASE + 0x00001400UL)

/* ---- Instances ---- */
#define RCC ((RCC_TypeDef*)RCC_BASE)
#define FLASH ((FLASH_TypeDef*)FLASH_R_BASE)
#define PWR ((PWR_TypeDef*)PWR_BASE)
#define SYSCFG ((SYSCFG_TypeDef*)SYSCFG_BASE)
#define EXTI ((EXTI_TypeDef*)EXTI_BASE)
#define GPIOA ((GPIO_TypeDef*)GPIOA_BASE)
#define GPIOB ((GPIO_TypeDef*)GPIOB_BASE)
#define GPIOC ((GPIO_TypeDef*)GPIOC_BASE)
#define GPIOD ((GPIO_TypeDef*)GPIOD_BASE)
#define GPIOF ((GPIO_TypeDef*)GPIOF_BASE)
#define TIM1 ((TIM_TypeDef*)TIM1_BASE)
#define TIM3 ((TIM_TypeDef*)TIM3_BASE)
#define TIM6 ((TIM_TypeDef*)TIM6_BASE)
#define TIM7 ((TIM_TypeDef*)TIM7_BASE)
#define TIM14 ((TIM_TypeDef*)TIM14_BASE)
#define TIM15 ((TIM_TypeDef*)TIM15_BASE)
#define TIM16 ((TIM_TypeDef*)TIM16_BASE)
#define TIM17 ((TIM_TypeDef*)TIM17_BASE)
#define ADC1 ((ADC_TypeDef*)ADC1_BASE)
#define ADC1_COMMON ((ADC_Common_TypeDef*)ADC1_COMMON_BASE)
#define ADC ADC1_COMMON
#define USART1 ((USART_TypeDef*)USART1_BASE)
#define USART2 ((USART_TypeDef*)USART2_BASE)
#define USART3 ((USART_TypeDef*)USART3_BASE)
#define USART4 ((USART_TypeDef*)USART4_BASE)
#define DBG ((DBG_TypeDef*)DBG_BASE)

#ifdef __cplusplus
}
#endif

#include "stm32g070xx_fields.h"

#endif /* NIVARA_STM32G070XX_H */
