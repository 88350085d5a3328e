// Guards the LED blink interval and the button's period stepping with its 10 ms debounce.
#include <algorithm>

#include "system_support.hpp"

namespace nivara_test {
namespace {

using BlinkButton = BoardTest;

sim::Picos interval(const std::vector<sim::PinChange>& changes, std::size_t i) {
  return changes[i].time - changes[i - 1].time;
}

// A toggle comes a few microseconds after the kernel tick that ends its delay, or a tick or two
// later while the other threads hold the processor; the lateness is not made up afterwards. A
// delay counts whole ticks from the one in progress, so a toggle made late within a tick (when
// "UartTransmit" goes to sleep mid-tick) starts a sleep up to a tick shorter.
void expect_intervals(const std::vector<sim::PinChange>& changes, std::size_t from, std::size_t to,
                      unsigned period_ms) {
  for (std::size_t i = from; i < to; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(changes[i].level, changes[i - 1].level);
    EXPECT_GE(interval(changes, i), sim::picos_from_ms(period_ms - 1));
    EXPECT_LE(interval(changes, i), sim::picos_from_ms(period_ms + 2));
  }
}

TEST_F(BlinkButton, LedIsLowUntilTheFirstPassThenTogglesEveryPeriod) {
  board_.set_pot_code(3000);  // "PWMLed" busy writing a real duty throughout
  boot_to_threads();
  EXPECT_FALSE(board_.led_on());
  for (const auto& change : led_changes()) EXPECT_FALSE(change.level);
  const sim::Picos kernel_start = board_.now();
  run_ms(2100);
  const auto changes = led_changes();
  auto first = std::find_if(changes.begin(), changes.end(), [](auto& c) { return c.level; });
  ASSERT_NE(first, changes.end());
  // "LedBlink" gets its first turn at the first kernel tick.
  EXPECT_LT(first->time - kernel_start, sim::picos_from_ms(2));
  const std::vector<sim::PinChange> blinking(first, changes.end());
  ASSERT_GE(blinking.size(), 10u);
  expect_intervals(blinking, 1, blinking.size(), 200);
  EXPECT_EQ(board_.pwm_periods().back().duty_percent(), 3000u * 100 / 4095);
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
  constexpr sim::Pin kButton{'C', 13};
  boot_to_threads();
  run_ms(20);
  run_to_tick_edge();
  const std::uint32_t first_edge_tick = hal_tick();
  const std::size_t before = board_.pin_changes(kButton).size();
  // The contact chatters with jittered gaps and settles closed.
  board_.press_button(sim::BounceTrain{19, sim::picos_from_us(380), 7});
  run_ms(9);
  const auto edges = board_.pin_changes(kButton);
  ASSERT_GE(edges.size() - before, 20u);
  ASSERT_LT(edges.back().time - edges[before].time, sim::picos_from_ms(8));
  EXPECT_GT(board_.read32(board_.address_of("currentMillis")), first_edge_tick)
      << "later edges of the train reached the callback";
  board_.release_button();
  EXPECT_EQ(led_period(), 400);
  // The window ran from the train's first edge, not from its last.
  while (hal_tick() != first_edge_tick + 11) run_to_tick_edge();
  click(0.2);
  EXPECT_EQ(led_period(), 600);
}

TEST_F(BlinkButton, FirstPressCountsOnlyAfterTenMillisecondsOfHalTime) {
  // previousMillis starts at 0, so the window also runs over the first 10 ticks after reset.
  const std::uint32_t current = board_.address_of("currentMillis");
  while (hal_tick() != 10) run_to_tick_edge();
  click(0.2);
  EXPECT_EQ(board_.read32(current), 10u) << "the callback saw the edge";
  EXPECT_EQ(led_period(), 200);
  run_to_tick_edge();
  click(0.2);
  EXPECT_EQ(board_.read32(current), 11u);
  EXPECT_EQ(led_period(), 400);
}

TEST_F(BlinkButton, PressDuringASleepLeavesThatSleepAlone) {
  boot_to_threads();
  run_ms(500);
  const std::size_t before = led_changes().size();
  run_ms(100);  // inside a 200 ms sleep
  click();
  ASSERT_EQ(led_period(), 400);
  run_ms(1700);
  const auto changes = led_changes();
  ASSERT_GE(changes.size(), before + 4);
  expect_intervals(changes, before, before + 1, 200);  // the sleep that saw the press
  expect_intervals(changes, before + 1, changes.size(), 400);
}

TEST_F(BlinkButton, DebounceHoldsAcrossTheHalTickWrap) {
  boot_to_threads();
  run_ms(20);
  run_to_tick_edge();
  board_.write32(board_.address_of("uwTick"), 0xFFFFFFF8u);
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
