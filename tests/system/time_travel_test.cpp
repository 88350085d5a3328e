// Guards reverse execution on the firmware: a step back lands on exactly the state the forward
// step started from (also across an exception entry and with inputs given between runs), a
// continue back finds each earlier breakpoint and watch hit in turn, and the history reaches ten
// seconds back within a bounded memory, with and without fast-forward.
#include <string>
#include <vector>

#include "sim/debug/time_travel.hpp"
#include "system_support.hpp"

namespace nivara_test {
namespace {

// The machine as the debugger sees it, in bytes: time, registers, SRAM and what the board saw.
std::string machine(sim::Board& board) {
  std::string out = machine_state_bytes(board);
  const auto put = [&out](const auto& value) { append_bytes(out, value); };
  put(board.pin_changes().size());
  put(board.serial_bytes().size());
  put(board.led_on());
  return out;
}

class TimeTravel : public BoardTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.set_fast_forward(GetParam());
  }
};

TEST_P(TimeTravel, StepsBackOntoEveryStateTheForwardStepsPassed) {
  sim::TimeTravel travel(board_);
  run_ms(43.7);
  board_.set_pot_volts(2.5);  // inputs from outside between runs, which going back must repeat
  run_ms(3.1);
  board_.write16(board_.address_of("led_period"), 600);

  // Forward steps, a press, and on through the entry of the button's EXTI4_15 handler.
  std::vector<std::string> states{machine(board_)};
  for (int i = 0; i < 20; ++i) {
    board_.debug_step();
    states.push_back(machine(board_));
  }
  board_.press_button();
  states.back() = machine(board_);
  bool entered = false;
  for (int i = 0; i < 40; ++i) {
    board_.debug_step();
    states.push_back(machine(board_));
    entered = entered || (board_.xpsr() & 0x3F) == 16 + 7;
  }
  ASSERT_TRUE(entered);

  for (std::size_t i = states.size() - 1; i-- > 0;) {
    SCOPED_TRACE("step back to state " + std::to_string(i));
    const auto back = travel.step_back();
    EXPECT_FALSE(back.at_beginning);
    ASSERT_TRUE(machine(board_) == states[i]);
  }
  for (std::size_t i = 1; i < states.size(); ++i) {
    board_.debug_step();
    ASSERT_TRUE(machine(board_) == states[i]) << "step forward to state " << i;
  }
}

TEST_P(TimeTravel, ContinuesBackToEachEarlierHitThenToTheBeginning) {
  sim::TimeTravel travel(board_);
  const sim::Picos start = board_.now();
  board_.set_breakpoint(board_.address_of("HAL_GPIO_TogglePin") & ~1u, true);
  board_.set_breakpoint(board_.address_of("EXTI4_15_IRQHandler") & ~1u, true);
  board_.add_watchpoint(sim::WatchKind::kWrite, board_.address_of("led_period"), 2);

  // Forward: every hit up to 1.3 s, with a press given between runs at 0.9033 s.
  std::vector<std::string> hits;
  std::vector<sim::StopKind> kinds;
  bool pressed = false;
  while (board_.now() < sim::picos_from_ms(1300)) {
    if (!pressed && board_.now() >= sim::picos_from_us(903'300)) {
      board_.press_button();
      pressed = true;
    }
    const sim::Picos until = pressed ? sim::picos_from_ms(1300) : sim::picos_from_us(903'300);
    const sim::StopReason stop = board_.run_for(until - board_.now());
    if (stop.kind == sim::StopKind::kTimeLimit) continue;
    ASSERT_TRUE(stop.kind == sim::StopKind::kDebugBreak || stop.kind == sim::StopKind::kWatchpoint)
        << stop.describe();
    hits.push_back(machine(board_));
    kinds.push_back(stop.kind);
  }
  ASSERT_GE(hits.size(), 6u);
  // The start-up code's copy of .data, and the press.
  ASSERT_EQ(std::count(kinds.begin(), kinds.end(), sim::StopKind::kWatchpoint), 2);

  for (std::size_t i = hits.size(); i-- > 0;) {
    SCOPED_TRACE("hit " + std::to_string(i));
    const auto back = travel.continue_back();
    ASSERT_FALSE(back.at_beginning);
    EXPECT_EQ(back.reason.kind, kinds[i]);
    ASSERT_TRUE(machine(board_) == hits[i]);
    // At a watch hit the store just made is the next one going back; GDB steps back over it.
    if (kinds[i] == sim::StopKind::kWatchpoint) {
      EXPECT_TRUE(travel.continue_back().reason.kind == sim::StopKind::kWatchpoint);
      EXPECT_TRUE(machine(board_) == hits[i]);
      travel.step_back();
    }
  }
  const auto back = travel.continue_back();
  EXPECT_TRUE(back.at_beginning);
  EXPECT_EQ(board_.now(), start);
}

TEST_P(TimeTravel, HistoryReachesTenSecondsBackInBoundedMemory) {
  sim::TimeTravel travel(board_);
  board_.scheduler().at(sim::picos_from_ms(700), [this] { board_.press_button(); });
  board_.scheduler().at(sim::picos_from_ms(800), [this] { board_.release_button(); });
  run_ms(11'000);
  const sim::Picos now = board_.now();
  EXPECT_LE(travel.earliest(), now - sim::picos_from_s(10));
  EXPECT_LE(travel.snapshot_count(), 12'000 / 10 + 2);
  EXPECT_LT(travel.memory(), std::size_t{64} << 20);

  // The press at 0.7 s is the only write of led_period: a continue back finds it 10.3 s ago.
  board_.add_watchpoint(sim::WatchKind::kWrite, board_.address_of("led_period"), 2);
  const auto back = travel.continue_back();
  ASSERT_FALSE(back.at_beginning);
  EXPECT_EQ(back.reason.kind, sim::StopKind::kWatchpoint);
  EXPECT_GT(board_.now(), sim::picos_from_ms(700));
  EXPECT_LT(board_.now(), sim::picos_from_ms(800));
  EXPECT_EQ(led_period(), 400);
}

INSTANTIATE_TEST_SUITE_P(FastForward, TimeTravel, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace nivara_test
