// Guards the serial status text: its exact bytes, its cadence, and that it carries current values.
#include <string>

#include "system_support.hpp"

namespace nivara_test {
namespace {

using StatusMessage = BoardTest;

TEST_F(StatusMessage, FirstMessageGoesOutRightAfterTheKernelStarts) {
  boot_to_threads();
  const sim::Picos kernel_start = board_.now();
  run_ms(20);
  const auto sent = messages();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].text, "\n\nLD4 Periyodu =  200 ms.\nPWM Duty Cycle = %  0");
  EXPECT_EQ(sent[0].text.size(), 47u);
  // Formatting plus one byte on the line (86.8 us at 115200 baud).
  EXPECT_LT(sent[0].start - kernel_start, sim::picos_from_us(500));
}

TEST_F(StatusMessage, EveryMessageIsWellFormedAndFollowsThePreviousBy300ms) {
  board_.set_pot_code(2047);
  run_ms(3200);
  auto sent = messages();
  ASSERT_GE(sent.size(), 10u);
  sent.pop_back();  // may still be on the line
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const unsigned duty = i == 0 ? 0 : 49;  // 2047 * 100 / 4095
    EXPECT_EQ(sent[i].text, expected_message(200, duty));
    EXPECT_EQ(sent[i].text.find('\r'), std::string::npos);
    if (i == 0) continue;
    // The 300 ms sleep starts once the last byte has left; the thread wakes at a tick.
    const sim::Picos gap = sent[i].start - sent[i - 1].end;
    EXPECT_GE(gap, sim::picos_from_us(298'900));
    EXPECT_LE(gap, sim::picos_from_us(302'000));
    // Start to start: 300 ms plus formatting and sending (about 4.1 ms on the line alone).
    const sim::Picos interval = sent[i].start - sent[i - 1].start;
    EXPECT_GE(interval, sim::picos_from_us(303'900));
    EXPECT_LE(interval, sim::picos_from_ms(312));
  }
}

TEST_F(StatusMessage, FullFieldsWithLargestValues) {
  board_.set_pot_code(4095);
  boot_to_threads();
  run_ms(30);
  for (int press = 0; press < 4; ++press) {
    click();
    run_ms(30);
  }
  const std::size_t before = messages().size();
  run_ms(320);
  const auto sent = messages();
  ASSERT_GT(sent.size(), before);
  EXPECT_EQ(sent[before].text, "\n\nLD4 Periyodu = 1000 ms.\nPWM Duty Cycle = %100");
}

TEST_F(StatusMessage, PressShowsInTheNextMessage) {
  boot_to_threads();
  run_ms(100);  // the first message is out, the thread sleeps
  click();
  ASSERT_EQ(led_period(), 400);
  run_ms(300);
  const auto sent = messages();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, expected_message(200, 0));
  EXPECT_EQ(sent[1].text, expected_message(400, 0));
}

}  // namespace
}  // namespace nivara_test
