// Helpers the HAL tests call or read inside hal_probe.elf.
#include <cstddef>
#include <cstdint>

#include "stm32g0xx_hal.h"

extern "C" {

// Lets simulated time pass without the HAL tick: `passes` loop passes of a few cycles each.
void hal_probe_spin(std::uint32_t passes) {
  for (; passes != 0; --passes) {
    __asm__ volatile("" ::: "memory");
  }
}

// Where the handle fields the tests look at sit, as this compiler lays the handles out.
extern const std::uint32_t hal_probe_offsets[] = {
    offsetof(TIM_HandleTypeDef, Lock),      offsetof(TIM_HandleTypeDef, State),
    offsetof(ADC_HandleTypeDef, Lock),      offsetof(ADC_HandleTypeDef, State),
    offsetof(UART_HandleTypeDef, Lock),     offsetof(UART_HandleTypeDef, gState),
    offsetof(UART_HandleTypeDef, FifoMode),
};

}  // extern "C"
