/* General-purpose I/O: per-pin mode, pull, speed and alternate function (GPIOx_MODER, OTYPER,
 * OSPEEDR, PUPDR, AFRL/AFRH), output writes through BSRR/BRR, and the EXTI edge interrupts of
 * lines 0-15 that follow the pins. */
#ifndef STM32G0XX_HAL_GPIO_H
#define STM32G0XX_HAL_GPIO_H

#include "stm32g0xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t Pin;       /* GPIO_PIN_x, OR-ed: every pin named gets the same settings */
  uint32_t Mode;      /* GPIO_MODE_x */
  uint32_t Pull;      /* GPIO_NOPULL, GPIO_PULLUP, GPIO_PULLDOWN */
  uint32_t Speed;     /* GPIO_SPEED_FREQ_x; outputs and alternate functions only */
  uint32_t Alternate; /* GPIO_AFx_y; alternate-function modes only */
} GPIO_InitTypeDef;

typedef enum { GPIO_PIN_RESET = 0U, GPIO_PIN_SET } GPIO_PinState;

#define GPIO_PIN_0 ((uint16_t)0x0001)
#define GPIO_PIN_1 ((uint16_t)0x0002)
#define GPIO_PIN_2 ((uint16_t)0x0004)
#define GPIO_PIN_3 ((uint16_t)0x0008)
#define GPIO_PIN_4 ((uint16_t)0x0010)
#define GPIO_PIN_5 ((uint16_t)0x0020)
#define GPIO_PIN_6 ((uint16_t)0x0040)
#define GPIO_PIN_7 ((uint16_t)0x0080)
#define GPIO_PIN_8 ((uint16_t)0x0100)
#define GPIO_PIN_9 ((uint16_t)0x0200)
#define GPIO_PIN_10 ((uint16_t)0x0400)
#define GPIO_PIN_11 ((uint16_t)0x0800)
#define GPIO_PIN_12 ((uint16_t)0x1000)
#define GPIO_PIN_13 ((uint16_t)0x2000)
#define GPIO_PIN_14 ((uint16_t)0x4000)
#define GPIO_PIN_15 ((uint16_t)0x8000)
#define GPIO_PIN_All ((uint16_t)0xFFFF)

/* Mode encoding: bits 1:0 MODER value, bit 4 open-drain, bit 16 EXTI interrupt, bit 17 EXTI
 * event, bit 20 rising trigger, bit 21 falling trigger. */
#define GPIO_MODE_INPUT 0x00000000U
#define GPIO_MODE_OUTPUT_PP 0x00000001U
#define GPIO_MODE_OUTPUT_OD 0x00000011U
#define GPIO_MODE_AF_PP 0x00000002U
#define GPIO_MODE_AF_OD 0x00000012U
#define GPIO_MODE_ANALOG 0x00000003U
#define GPIO_MODE_IT_RISING 0x00110000U
#define GPIO_MODE_IT_FALLING 0x00210000U
#define GPIO_MODE_IT_RISING_FALLING 0x00310000U
#define GPIO_MODE_EVT_RISING 0x00120000U
#define GPIO_MODE_EVT_FALLING 0x00220000U
#define GPIO_MODE_EVT_RISING_FALLING 0x00320000U

#define GPIO_SPEED_FREQ_LOW 0x00000000U
#define GPIO_SPEED_FREQ_MEDIUM 0x00000001U
#define GPIO_SPEED_FREQ_HIGH 0x00000002U
#define GPIO_SPEED_FREQ_VERY_HIGH 0x00000003U

#define GPIO_NOPULL 0x00000000U
#define GPIO_PULLUP 0x00000001U
#define GPIO_PULLDOWN 0x00000002U

/* Configures every pin named in init->Pin. The registers of a pin are written in the order
 * speed/type, pull, alternate function, then mode, so a pin never drives with stale settings;
 * an EXTI mode then routes the line to this port, sets its triggers and unmasks it. The port
 * clock must be on. Not ISR-safe for pins another context reconfigures. */
void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* init);

/* Input level of one pin. */
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
/* Drives the named pins high (BSRR) or low (BRR) in one write. ISR-safe. */
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
/* Inverts the named pins' output latches in one BSRR write. */
void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);

/* For the EXTI line of GPIO_Pin: a pending rising edge is cleared, then reported to
 * HAL_GPIO_EXTI_Rising_Callback; then a pending falling edge is cleared and reported to
 * HAL_GPIO_EXTI_Falling_Callback. Interrupt context. */
void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin);

/* Weak defaults, empty; the system replaces them by name. Interrupt context. */
void HAL_GPIO_EXTI_Rising_Callback(uint16_t GPIO_Pin);
void HAL_GPIO_EXTI_Falling_Callback(uint16_t GPIO_Pin);

#ifdef __cplusplus
}
#endif

#include "stm32g0xx_hal_gpio_ex.h"

#endif /* STM32G0XX_HAL_GPIO_H */
