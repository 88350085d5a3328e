// Guards an hour of running: every message well-formed and current, every LED interval and PWM
// period right, presses and a potentiometer sweep throughout, no fault, and the threads' stacks
// keeping their headroom.
#include <map>

#include "system_support.hpp"

namespace nivara_test {
namespace {

using Soak = BoardTest;

// Value of a piecewise-constant input at time t, given its changes in time order.
template <typename T>
T value_at(const std::map<sim::Picos, T>& changes, sim::Picos t) {
  auto it = changes.upper_bound(t);
  return std::prev(it)->second;
}

TEST_F(Soak, AnHourOfMessagesWithPressesAndAPotentiometerSweep) {
  constexpr unsigned kSeconds = 3600;
  // Inputs as they change: the period a press leads to, the duty a potentiometer code gives.
  std::map<sim::Picos, unsigned> period_at{{0, 200}};
  std::map<sim::Picos, unsigned> duty_at{{0, 0}};

  // An hour of pin edges would not fit the history; the LED is followed as it changes.
  board_.keep_pin_history(false);
  std::vector<sim::Picos> toggles;
  bool led = false;
  unsigned led_faults = 0;
  board_.on_pin_change([&](const sim::PinChange& change) {
    if (change.pin != kLedPin) return;
    if (change.level == led) ++led_faults;
    led = change.level;
    toggles.push_back(change.time);
  });

  board_.set_pot_code(0);
  boot_to_threads();
  const sim::Picos t0 = board_.now();
  unsigned presses = 0;
  for (unsigned second = 0; second < kSeconds; ++second) {
    // The potentiometer sweeps up and down in uneven steps; the button is pressed every 7 s,
    // chattering now and then.
    unsigned code = (second * 331u) % 8190u;
    if (code > 4095) code = 8190 - code;
    board_.set_pot_code(static_cast<std::uint16_t>(code));
    duty_at[board_.now()] = code * 100u / 4095u;
    run_ms(500);
    if (second % 7 == 3) {
      period_at[board_.now()] = 200 + 200 * (++presses % 5);
      board_.press_button(
          sim::BounceTrain{second % 3 == 0 ? 8u : 0u, sim::picos_from_us(300), second});
      run_ms(30);
      board_.release_button();
    }
    run_until_time(t0 + sim::picos_from_s(second + 1));
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(led_period(), 200 + 200 * (presses % 5));

  // Messages: values are taken when the text is formatted, a fraction of a millisecond before
  // its first byte ends; an input that changed within the last 3 ms may or may not be in it yet.
  const auto sent = messages();
  // 300 ms of sleep plus 4-8 ms of formatting and sending: about 12,000 in the hour.
  EXPECT_GT(sent.size(), kSeconds * 1000 / 312);
  EXPECT_LT(sent.size(), kSeconds * 1000 / 300);
  unsigned bad = 0;
  for (std::size_t i = 0; i + 1 < sent.size() && bad < 5; ++i) {
    const sim::Picos formatted = sent[i].start - sim::picos_from_us(150);
    const sim::Picos settled = formatted - sim::picos_from_ms(3);
    bool ok = false;
    for (sim::Picos p : {formatted, settled})
      for (sim::Picos d : {formatted, settled})
        ok = ok || sent[i].text ==
                       expected_message(value_at(period_at, p), i == 0 ? 0 : value_at(duty_at, d));
    if (!ok) {
      ++bad;
      ADD_FAILURE() << "message " << i << " at " << sent[i].start
                    << " ps: " << ::testing::PrintToString(sent[i].text);
    }
  }

  // LED: each interval is the period in force when its sleep began, late by at most 2 ms; it
  // may also end up to a tick early, since a delay counts whole ticks from the one in progress.
  EXPECT_EQ(led_faults, 0u);
  ASSERT_GT(toggles.size(), kSeconds);
  bad = 0;
  for (std::size_t i = 1; i < toggles.size() && bad < 5; ++i) {
    const sim::Picos period = sim::picos_from_ms(value_at(period_at, toggles[i - 1]));
    const sim::Picos interval = toggles[i] - toggles[i - 1];
    if (interval + sim::picos_from_ms(1) < period || interval > period + sim::picos_from_ms(2)) {
      ++bad;
      ADD_FAILURE() << "LED interval " << i << " at " << toggles[i] << " ps: " << interval;
    }
  }

  // PWM: every 10 ms period carries the duty of the reading shortly before it began.
  const auto& periods = board_.pwm_periods();
  EXPECT_GT(periods.size(), kSeconds * 100 - 100);
  bad = 0;
  for (std::size_t i = 1; i + 1 < periods.size() && bad < 5; ++i) {
    const auto& period = periods[i];
    const unsigned duty = period.duty_percent();
    if (period.length != sim::picos_from_ms(10) ||
        (duty != value_at(duty_at, period.start) &&
         duty != value_at(duty_at, period.start - sim::picos_from_ms(3)))) {
      ++bad;
      ADD_FAILURE() << "PWM period at " << period.start << " ps: " << duty << " %, "
                    << period.length << " ps";
    }
  }

  // No thread ever ran out of stack, and the heap block headers below the stacks are intact.
  for (const auto& stack : thread_stacks(board_)) {
    SCOPED_TRACE(stack.name);
    EXPECT_GE(stack_free_bytes(board_, stack), 48u);
    EXPECT_EQ(board_.read32(stack.bottom - 8), 0u);
    EXPECT_EQ(board_.read32(stack.bottom - 4), 0x8000'0000u | (stack.size + 8));
    RecordProperty(stack.name + "_stack_free", static_cast<int>(stack_free_bytes(board_, stack)));
  }
}

}  // namespace
}  // namespace nivara_test
