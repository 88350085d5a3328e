// Flash interface: wait-state changes with their read-back confirmation (FLASH_ACR.LATENCY).
#include "internal.hpp"
#include "reg.hpp"

namespace hal::flash {

std::uint32_t latency() {
  return FLASH->ACR & FLASH_ACR_LATENCY;
}

HAL_StatusTypeDef set_latency(std::uint32_t wanted) {
  modify(FLASH->ACR, FLASH_ACR_LATENCY, wanted & FLASH_ACR_LATENCY);
  return wait_field(FLASH->ACR, FLASH_ACR_LATENCY, wanted, CLOCKSWITCH_TIMEOUT_VALUE);
}

}  // namespace hal::flash
