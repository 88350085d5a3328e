// Guards the failure paths of the set-up: a clock or peripheral that never reports ready ends in
// Error_Handler with interrupts masked and no later step run; a slow voltage range does not.
#include <gtest/gtest.h>

#include <functional>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

class HalFault : public HalBoard {
 protected:
  // Runs from reset with one fault until the core sits in Error_Handler, and checks it stays
  // there with interrupts masked.
  void expect_error_handler(bool sim::FaultKnobs::*knob, sim::Picos limit) {
    faults_ = {};
    faults_.*knob = true;
    reset();
    const auto stop = board_.run_to(address("Error_Handler") & ~1u, limit);
    ASSERT_EQ(stop.kind, sim::StopKind::kAddress) << "no Error_Handler: " << stop.describe();
    const auto in_trap = inside("Error_Handler");
    board_.run_for(sim::picos_from_ms(2));
    EXPECT_TRUE(in_trap()) << "left Error_Handler";
    EXPECT_EQ(board_.primask() & 1u, 1u) << "interrupts not masked";
  }
};

TEST_F(HalFault, PllThatNeverLocks) {
  ASSERT_NO_FATAL_FAILURE(
      expect_error_handler(&sim::FaultKnobs::pll_never_locks, sim::picos_from_ms(50)));
  EXPECT_EQ(field(r32(rcc::kCFGR), 0, 3), 0u) << "no clock switch attempted";
  EXPECT_EQ(r32(rcc::kIOPENR), 0u) << "no GPIO set-up";
}

TEST_F(HalFault, ClockSwitchThatNeverCompletes) {
  // CLOCKSWITCH_TIMEOUT_VALUE is 5 s of polling at 16 MHz.
  ASSERT_NO_FATAL_FAILURE(
      expect_error_handler(&sim::FaultKnobs::clock_switch_never_completes, sim::picos_from_s(7)));
  EXPECT_NE(field(r32(rcc::kCFGR), 3, 3), 2u) << "SWS";
  EXPECT_EQ(var("SystemCoreClock"), 16'000'000u) << "no clock figure for a clock not running";
  EXPECT_EQ(r32(rcc::kIOPENR), 0u) << "no GPIO set-up";
}

TEST_F(HalFault, UsartWhoseTransmitterNeverAcknowledges) {
  ASSERT_NO_FATAL_FAILURE(
      expect_error_handler(&sim::FaultKnobs::usart_teack_never_set, sim::picos_from_s(2)));
  EXPECT_EQ(r32(tim::kTim1 + tim::kCR1) & 1u, 0u) << "PWM not started";
  EXPECT_EQ(r32(adc::kCR) & 1u, 0u) << "ADC not enabled";
}

TEST_F(HalFault, AdcThatNeverBecomesReadyIsLeftStopped) {
  // HAL_ADC_Start gives up after ADC_ENABLE_TIMEOUT; main does not act on its result.
  faults_.adc_never_ready = true;
  ASSERT_NO_FATAL_FAILURE(boot_to("HAL_ADC_Start"));
  const sim::Picos start = board_.now();
  EXPECT_EQ(finish_call(sim::picos_from_ms(10)), 1u) << "HAL_ERROR";
  const double ms = double(board_.now() - start) / 1e9;
  EXPECT_GE(ms, 2.0);
  EXPECT_LE(ms, 3.5);
  EXPECT_EQ(r32(adc::kCR) & 0x5u, 0x1u) << "enabled, never started";
  const std::uint32_t state = r32(field_address(address("hadc1"), HandleField::kAdcState));
  EXPECT_NE(state & 0x10u, 0u) << "HAL_ADC_STATE_ERROR_INTERNAL";
  board_.run_for(sim::picos_from_ms(5));
  EXPECT_FALSE(in_function("Error_Handler"));
  EXPECT_EQ(board_.primask() & 1u, 0u);
}

TEST_F(HalFault, VoltageScalingTimeOutDoesNotStopTheSetUp) {
  faults_.vosf_never_clears = true;
  ASSERT_NO_FATAL_FAILURE(boot_through_setup());
  EXPECT_EQ(field(r32(rcc::kCFGR), 3, 3), 2u) << "switched to the PLL all the same";
  EXPECT_EQ(var("SystemCoreClock"), 64'000'000u);
  EXPECT_FALSE(in_function("Error_Handler"));
  EXPECT_EQ(board_.primask() & 1u, 0u);
}

}  // namespace
