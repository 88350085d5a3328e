// Guards the LED blink interval and the button's period stepping with its 10 ms debounce.
#include <algorithm>

#include "system_support.hpp"

namespace nivara_test {
namespace {

using BlinkButton = BoardTest;

sim::Picos interval(const std::vector<sim::PinChange>& changes, std::size_t i) {
  return changes[i].time - changes[i - 1].time;
}

TEST_F(BlinkButton, LedIsLowUntilTheFirstPassThenTogglesEveryPeriod) {
  boot_to_threads();
  EXPECT_FALSE(board.led_on());
  for (const auto& change : led_changes()) EXPECT_FALSE(change.level);
  const sim::Picos kernel_start = board.now();
  run_ms(2100);
  const auto changes = led_changes();
  auto first = std::find_if(changes.begin(), changes.end(), [](auto& c) { return c.level; });
  ASSERT_NE(first, changes.end());
  EXPECT_LT(first->time - kernel_start, sim::picos_from_ms(3));
  const std::vector<sim::PinChange> blinking(first, changes.end());
  ASSERT_GE(blinking.size(), 10u);
  for (std::size_t i = 1; i < blinking.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(blinking[i].level, blinking[i - 1].level);
    EXPECT_GE(interval(blinking, i), sim::picos_from_ms(200));
    EXPECT_LE(interval(blinking, i), sim::picos_from_ms(202));
  }
}

TEST_F(BlinkButton, PressesStepThePeriodRoundTheCycle) {
  boot_to_threads();
  run_ms(20);
  const unsigned expected[] = {400, 600, 800, 1000, 200, 400};
  for (unsigned period : expected) {
    click();
    run_ms(20);
    EXPECT_EQ(led_period(), period);
  }
}

TEST_F(BlinkButton, DebounceWindowRunsTenTicksFromTheLastAcceptedPress) {
  boot_to_threads();
  run_ms(20);
  run_to_tick_edge();
  const std::uint32_t accepted_at = hal_tick();
  click(1);
  ASSERT_EQ(led_period(), 400);
  // A bounce inside the window does not restart it.
  run_ms(4);
  click(1);
  EXPECT_EQ(led_period(), 400);
  while (hal_tick() != accepted_at + 10) run_to_tick_edge();
  run_ms(0.1);
  click(0.2);
  EXPECT_EQ(led_period(), 400) << "an edge exactly 10 ms after the press is a bounce";
  while (hal_tick() != accepted_at + 11) run_to_tick_edge();
  run_ms(0.1);
  click(0.2);
  EXPECT_EQ(led_period(), 600) << "an edge 11 ms after the press is a new press";
}

TEST_F(BlinkButton, BounceTrainCountsOnce) {
  boot_to_threads();
  run_ms(20);
  board.press_button(sim::BounceTrain{19, sim::picos_from_us(400), 7});  // 20 edges in 7.6 ms
  run_ms(9);
  board.release_button();
  run_ms(20);
  EXPECT_EQ(led_period(), 400);
}

TEST_F(BlinkButton, PressInTheFirstTenMillisecondsOfHalTimeIsIgnored) {
  const std::uint32_t tick = board.address_of("uwTick");
  const std::uint32_t current = board.address_of("currentMillis");
  ASSERT_EQ(board.run_until([&] { return board.read32(tick) == 6; }, sim::picos_from_ms(20)).kind,
            sim::StopKind::kPredicate);
  click(0.5);
  EXPECT_EQ(board.read32(current), 6u) << "the callback saw the edge";
  boot_to_threads();
  EXPECT_EQ(led_period(), 200);
}

TEST_F(BlinkButton, PressDuringASleepLeavesThatSleepAlone) {
  boot_to_threads();
  run_ms(500);
  const std::size_t before = led_changes().size();
  run_ms(100);  // inside a 200 ms sleep
  click();
  ASSERT_EQ(led_period(), 400);
  run_ms(800);
  const auto changes = led_changes();
  ASSERT_GE(changes.size(), before + 3);
  EXPECT_LE(interval(changes, before), sim::picos_from_ms(202));  // the sleep that saw the press
  EXPECT_GE(interval(changes, before + 1), sim::picos_from_ms(400));
  EXPECT_LE(interval(changes, before + 1), sim::picos_from_ms(402));
}

TEST_F(BlinkButton, DebounceHoldsAcrossTheHalTickWrap) {
  boot_to_threads();
  run_ms(20);
  run_to_tick_edge();
  board.write32(board.address_of("uwTick"), 0xFFFFFFF8u);
  click(0.5);
  ASSERT_EQ(led_period(), 400);
  while (hal_tick() != 2) run_to_tick_edge();
  run_ms(0.1);
  click(0.2);
  EXPECT_EQ(led_period(), 400) << "10 ticks across the wrap";
  run_to_tick_edge();
  run_ms(0.1);
  click(0.2);
  EXPECT_EQ(led_period(), 600) << "11 ticks across the wrap";
}

}  // namespace
}  // namespace nivara_test
