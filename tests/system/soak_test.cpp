// Guards an hour of running: every message well-formed and current, presses and an ADC sweep
// throughout, no fault, and the threads' stacks keeping their headroom.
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

TEST_F(Soak, AnHourOfMessagesWithPressesAndAnAdcSweep) {
  constexpr unsigned kSeconds = 3600;
  std::map<sim::Picos, unsigned> period_at{{0, 200}};
  std::map<sim::Picos, unsigned> duty_at{{0, 0}};
  board.set_pot_code(0);
  boot_to_threads();
  unsigned presses = 0;
  std::uint16_t code = 0;
  for (unsigned second = 0; second < kSeconds; ++second) {
    // The potentiometer sweeps up and down in uneven steps; the button is pressed every 7 s.
    code = static_cast<std::uint16_t>((second * 331u) % 8190u);
    if (code > 4095) code = static_cast<std::uint16_t>(8190 - code);
    board.set_pot_code(code);
    duty_at[board.now()] = code * 100u / 4095u;
    run_ms(500);
    if (second % 7 == 3) {
      const sim::Picos pressed = board.now();
      click();
      ++presses;
      period_at[pressed] = 200 + 200 * (presses % 5);
    }
    run_until_time(sim::picos_from_s(second + 1) + sim::picos_from_ms(40));
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(led_period(), 200 + 200 * (presses % 5));

  const auto sent = messages();
  EXPECT_GT(sent.size(), 11'500u);
  EXPECT_LT(sent.size(), 12'100u);
  unsigned bad = 0;
  for (std::size_t i = 0; i + 1 < sent.size() && bad < 5; ++i) {
    // Values are taken when the text is formatted, a fraction of a millisecond before its first
    // byte ends; an input that changed within the last 3 ms may or may not be in it yet.
    const sim::Picos formatted = sent[i].start - sim::picos_from_us(150);
    const sim::Picos settled = formatted - sim::picos_from_ms(3);
    const auto matches = [&](unsigned period, unsigned duty) {
      return sent[i].text == expected_message(period, duty);
    };
    bool ok = false;
    for (sim::Picos p : {formatted, settled})
      for (sim::Picos d : {formatted, settled})
        ok = ok || matches(value_at(period_at, p), i == 0 ? 0 : value_at(duty_at, d));
    if (!ok) {
      ++bad;
      ADD_FAILURE() << "message " << i << " at " << sent[i].start
                    << " ps: " << ::testing::PrintToString(sent[i].text);
    }
  }
}

}  // namespace
}  // namespace nivara_test
