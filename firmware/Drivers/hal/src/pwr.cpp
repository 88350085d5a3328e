// Power controller: regulator voltage range (PWR_CR1.VOS) and its settling flag (PWR_SR2.VOSF).
#include "reg.hpp"

extern "C" HAL_StatusTypeDef HAL_PWREx_ControlVoltageScaling(uint32_t VoltageScaling) {
  hal::modify(PWR->CR1, PWR_CR1_VOS, VoltageScaling & PWR_CR1_VOS);
  // Range 2 only slows the core down, which is safe at once; range 1 must settle before the
  // clock may rise. The wait counts loop passes because it must not depend on the tick.
  if (VoltageScaling != PWR_REGULATOR_VOLTAGE_SCALE1) return HAL_OK;
  for (uint32_t n = hal::passes_for_us(PWR_VOSF_SETTING_DELAY_US); n != 0; --n) {
    if (!hal::any_set(PWR->SR2, PWR_SR2_VOSF)) return HAL_OK;
  }
  return hal::any_set(PWR->SR2, PWR_SR2_VOSF) ? HAL_TIMEOUT : HAL_OK;
}
