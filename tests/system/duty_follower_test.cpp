// Guards the PWM duty on PA8 following the potentiometer: duty = reading x 100 / 4095, truncated.
#include "system_support.hpp"

namespace nivara_test {
namespace {

using DutyFollower = BoardTest;

class DutyTable : public BoardTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(DutyTable, DutyFollowsTheReadingFromTheNextPeriodOn) {
  const std::uint16_t reading = GetParam();
  const unsigned duty = reading * 100u / 4095u;
  board_.set_pot_code(2047);  // 49 % before the change
  boot_to_threads();
  run_ms(35.3);
  const sim::Picos change = board_.now();
  board_.set_pot_code(reading);
  run_ms(60);
  // "PWMLed" gets a turn at least every other tick and writes the compare register at once;
  // the timer takes the new value at its next update, so the period in progress keeps the old.
  std::size_t checked = 0;
  for (const auto& period : board_.pwm_periods()) {
    if (period.start < change && change < period.start + period.length) {
      EXPECT_EQ(period.duty_percent(), 49u) << "the period in progress at the change";
    } else if (period.start >= change + sim::picos_from_ms(3)) {
      EXPECT_EQ(period.length, sim::picos_from_ms(10));
      EXPECT_EQ(period.duty_percent(), duty) << "period at " << period.start;
      ++checked;
    }
  }
  EXPECT_GE(checked, 5u);
}

INSTANTIATE_TEST_SUITE_P(Readings, DutyTable,
                         ::testing::Values<std::uint16_t>(0, 40, 41, 82, 2047, 4094, 4095),
                         ::testing::PrintToStringParamName());

TEST_F(DutyFollower, ZeroStaysLowAndFullScaleStaysHigh) {
  boot_to_threads();
  board_.set_pot_code(0);
  run_ms(30);
  const auto low_from = board_.pin_changes(kPwmPin).size();
  run_ms(50);
  EXPECT_EQ(board_.pin_changes(kPwmPin).size(), low_from);
  EXPECT_FALSE(board_.pin_level(kPwmPin));

  board_.set_pot_code(4095);
  run_ms(30);
  const auto high_from = board_.pin_changes(kPwmPin).size();
  run_ms(50);
  EXPECT_EQ(board_.pin_changes(kPwmPin).size(), high_from);
  EXPECT_TRUE(board_.pin_level(kPwmPin));
}

TEST_F(DutyFollower, OutputLowAndFirstMessageZeroUntilTheFollowerRuns) {
  board_.set_pot_code(2048);
  boot_to_threads();
  EXPECT_FALSE(board_.pin_level(kPwmPin));
  for (const auto& change : board_.pin_changes(kPwmPin)) EXPECT_FALSE(change.level);
  run_ms(400);
  const auto sent = messages();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, expected_message(200, 0));
  EXPECT_EQ(sent[1].text, expected_message(200, 50));
}

}  // namespace
}  // namespace nivara_test
