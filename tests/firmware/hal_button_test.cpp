// Guards the button path: a falling edge on PC13 reaches HAL_GPIO_EXTI_Falling_Callback exactly
// once with GPIO_PIN_13 and its pending bit already cleared; a release reaches nothing.
#include <gtest/gtest.h>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

class HalButton : public HalBoard {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(boot_through_setup()); }

  // Runs for `duration`, counting entries into the two EXTI callbacks.
  void run_counting(sim::Picos duration) {
    const std::uint32_t falling = address("HAL_GPIO_EXTI_Falling_Callback") & ~1u;
    const std::uint32_t rising = address("HAL_GPIO_EXTI_Rising_Callback") & ~1u;
    run_watching(
        [&] {
          const std::uint32_t at = pc();
          if (at == falling) {
            ++falling_calls_;
            falling_arg_ = board_.reg(0);
            fpr_at_call_ = r32(exti::kFPR1);
          }
          if (at == rising) ++rising_calls_;
          return false;
        },
        duration);
  }

  unsigned falling_calls_ = 0;
  unsigned rising_calls_ = 0;
  std::uint32_t falling_arg_ = 0;
  std::uint32_t fpr_at_call_ = 0xFFFF'FFFF;
};

TEST_F(HalButton, PressMakesOneFallingCallbackWithItsPendingBitClear) {
  board_.press_button();
  run_counting(sim::picos_from_ms(5));
  EXPECT_EQ(falling_calls_, 1u);
  EXPECT_EQ(falling_arg_, 0x2000u) << "GPIO_PIN_13";
  EXPECT_EQ(fpr_at_call_ & 0x2000u, 0u) << "pending bit cleared before the callback";
  EXPECT_EQ(r32(exti::kFPR1) & 0x2000u, 0u);
}

TEST_F(HalButton, ReleaseMakesNoCallback) {
  board_.press_button();
  run_counting(sim::picos_from_ms(5));
  board_.release_button();
  run_counting(sim::picos_from_ms(5));
  EXPECT_EQ(falling_calls_, 1u);
  EXPECT_EQ(rising_calls_, 0u);
  EXPECT_EQ(r32(exti::kRPR1) & 0x2000u, 0u) << "no rising trigger armed";
}

}  // namespace
