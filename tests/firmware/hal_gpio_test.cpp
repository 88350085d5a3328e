// Guards the pin operations: write and toggle change only the named pins, read reports the level
// the board drives.
#include <gtest/gtest.h>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

class HalGpio : public HalBoard {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(boot_to("HAL_TIM_PWM_Start")); }
  std::uint32_t odr_a() { return r32(gpio::kA + gpio::kODR); }
};

TEST_F(HalGpio, WriteAndToggleTouchOnlyTheNamedPins) {
  const std::uint32_t others = odr_a() & ~0x20u;
  call("HAL_GPIO_TogglePin", {gpio::kA, 0x20});
  EXPECT_TRUE(board_.led_on());
  call("HAL_GPIO_TogglePin", {gpio::kA, 0x20});
  EXPECT_FALSE(board_.led_on());
  call("HAL_GPIO_WritePin", {gpio::kA, 0x20, 1});
  EXPECT_TRUE(board_.led_on());
  call("HAL_GPIO_WritePin", {gpio::kA, 0x20, 0});
  EXPECT_FALSE(board_.led_on());
  EXPECT_EQ(odr_a() & ~0x20u, others);
}

TEST_F(HalGpio, ReadPinFollowsTheButton) {
  EXPECT_EQ(call("HAL_GPIO_ReadPin", {gpio::kC, 0x2000}), 1u) << "idle high";
  board_.press_button();
  board_.run_for(sim::picos_from_us(10));
  EXPECT_EQ(call("HAL_GPIO_ReadPin", {gpio::kC, 0x2000}), 0u) << "pressed";
}

}  // namespace
