// Extended timer set-up of TIM1: trigger outputs and master/slave mode (CR2.MMS/MMS2,
// SMCR.MSM), break inputs and dead time (BDTR).
#include "reg.hpp"
#include "tim.hpp"

extern "C" {

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        TIM_MasterConfigTypeDef* sMasterConfig) {
  TIM_HandleTypeDef& h = *htim;
  const TIM_MasterConfigTypeDef& cfg = *sMasterConfig;
  if (!hal::try_lock(h.Lock)) return HAL_BUSY;
  h.State = HAL_TIM_STATE_BUSY;
  TIM_TypeDef& tim = *h.Instance;
  const hal::tim::Caps caps = hal::tim::caps_of(&tim);
  std::uint32_t cr2 = tim.CR2;
  if (caps.advanced()) cr2 = (cr2 & ~TIM_CR2_MMS2) | (cfg.MasterOutputTrigger2 & TIM_CR2_MMS2);
  cr2 = (cr2 & ~TIM_CR2_MMS) | (cfg.MasterOutputTrigger & TIM_CR2_MMS);
  tim.CR2 = cr2;
  if (caps.slave_mode()) hal::modify(tim.SMCR, TIM_SMCR_MSM, cfg.MasterSlaveMode & TIM_SMCR_MSM);
  h.State = HAL_TIM_STATE_READY;
  hal::unlock(h.Lock);
  return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_ConfigBreakDeadTime(
    TIM_HandleTypeDef* htim, TIM_BreakDeadTimeConfigTypeDef* sBreakDeadTimeConfig) {
  TIM_HandleTypeDef& h = *htim;
  const TIM_BreakDeadTimeConfigTypeDef& cfg = *sBreakDeadTimeConfig;
  if (!hal::try_lock(h.Lock)) return HAL_BUSY;
  TIM_TypeDef& tim = *h.Instance;
  // Built whole and written once: LOCK and several fields can be written only once after reset.
  std::uint32_t bdtr = (cfg.DeadTime & TIM_BDTR_DTG) | cfg.LockLevel | cfg.OffStateIDLEMode |
                       cfg.OffStateRunMode | cfg.BreakState | cfg.BreakPolarity |
                       ((cfg.BreakFilter << TIM_BDTR_BKF_Pos) & TIM_BDTR_BKF) | cfg.BreakAFMode |
                       cfg.AutomaticOutput;
  if (hal::tim::caps_of(&tim).advanced()) {
    bdtr |= ((cfg.Break2Filter << TIM_BDTR_BK2F_Pos) & TIM_BDTR_BK2F) | cfg.Break2State |
            cfg.Break2Polarity | cfg.Break2AFMode;
  }
  tim.BDTR = bdtr & ~TIM_BDTR_MOE;
  hal::unlock(h.Lock);
  return HAL_OK;
}

}  // extern "C"
