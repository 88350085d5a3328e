// GPIO: per-pin configuration (MODER, OTYPER, OSPEEDR, PUPDR, AFRx), output writes through the
// set/reset registers, and the EXTI interrupt entry with its weak callbacks.
#include "internal.hpp"
#include "reg.hpp"

namespace {
static_assert(std::is_standard_layout_v<GPIO_InitTypeDef>);

constexpr std::uint32_t kModeMask = 0x3U;
constexpr std::uint32_t kModeOutput = 0x1U;
constexpr std::uint32_t kModeAlternate = 0x2U;
constexpr std::uint32_t kModeAnalog = 0x3U;
constexpr std::uint32_t kOpenDrain = 0x10U;
constexpr std::uint32_t kExtiModes = 0x00030000U;

// EXTICR code of a port: the ports sit 0x400 apart from GPIOA (A 0, B 1, C 2, D 3, F 5).
std::uint32_t port_code(const GPIO_TypeDef* port) {
  return std::uint32_t((reinterpret_cast<std::uintptr_t>(port) - GPIOA_BASE) >> 10);
}

void configure_pin(GPIO_TypeDef& port, unsigned pin, const GPIO_InitTypeDef& init) {
  const std::uint32_t mode = init.Mode & kModeMask;
  const unsigned two = pin * 2U;
  if (mode == kModeOutput || mode == kModeAlternate) {
    hal::modify(port.OSPEEDR, 3U << two, (init.Speed & 3U) << two);
    hal::modify(port.OTYPER, 1U << pin, ((init.Mode & kOpenDrain) != 0 ? 1U : 0U) << pin);
  }
  if (mode != kModeAnalog) hal::modify(port.PUPDR, 3U << two, (init.Pull & 3U) << two);
  if (mode == kModeAlternate) {
    const unsigned four = (pin & 7U) * 4U;
    hal::modify(port.AFR[pin >> 3], 0xFU << four, (init.Alternate & 0xFU) << four);
  }
  // The mode goes last: the pin starts driving only with speed, type, pull and function set.
  hal::modify(port.MODER, 3U << two, mode << two);
  if ((init.Mode & kExtiModes) != 0)
    hal::exti::configure_gpio_line(pin, port_code(&port), init.Mode);
}

}  // namespace

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* init) {
  for (unsigned pin = 0; pin < 16U; ++pin) {
    if ((init->Pin & (1U << pin)) != 0) configure_pin(*GPIOx, pin, *init);
  }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (GPIOx->IDR & GPIO_Pin) != 0 ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  if (PinState != GPIO_PIN_RESET) {
    GPIOx->BSRR = GPIO_Pin;
  } else {
    GPIOx->BRR = GPIO_Pin;
  }
}

void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  // One BSRR write resets the named pins that are high and sets those that are low, so no other
  // pin of the port is touched even if another context writes ODR meanwhile.
  const uint32_t odr = GPIOx->ODR;
  GPIOx->BSRR = ((odr & GPIO_Pin) << 16U) | (~odr & GPIO_Pin);
}

void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin) {
  // Each pending bit is cleared before its callback runs, so an edge during the callback pends
  // again instead of being lost.
  if (hal::exti::take_rising(GPIO_Pin) != 0) HAL_GPIO_EXTI_Rising_Callback(GPIO_Pin);
  if (hal::exti::take_falling(GPIO_Pin) != 0) HAL_GPIO_EXTI_Falling_Callback(GPIO_Pin);
}

__weak void HAL_GPIO_EXTI_Rising_Callback(uint16_t GPIO_Pin) {
  UNUSED(GPIO_Pin);
}
__weak void HAL_GPIO_EXTI_Falling_Callback(uint16_t GPIO_Pin) {
  UNUSED(GPIO_Pin);
}

}  // extern "C"
