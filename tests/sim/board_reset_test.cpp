// The chip's own system reset as a block asks for it (a watchdog's expiry, SYSRESETREQ): the
// registers go back to their reset values, SRAM and the board around the chip are kept, RCC_CSR
// tells the cause, and the run goes on.
#include <gtest/gtest.h>

#include "board_fixture.hpp"
#include "sim/board/board.hpp"
#include "sim/periph/gpio.hpp"

namespace board_test {
namespace {

using sim::ResetCause;

constexpr std::uint32_t kCsr = reg::kRcc + 0x60;
constexpr std::uint32_t kPinRstF = 1u << 26, kPwrRstF = 1u << 27, kSftRstF = 1u << 28,
                        kIwdgRstF = 1u << 29, kWwdgRstF = 1u << 30, kRmvf = 1u << 23;
constexpr std::uint32_t kSram = 0x2000'4000;

class ChipReset : public BoardFixture {
 protected:
  // PA5 as an output driven high, a word in SRAM, then a reset asked for from an event at 1 ms.
  void reset_at_1ms(ResetCause cause) {
    set_bits(reg::kIopenr, 1);
    pin_mode(reg::kGpioA, 5, 1);
    wr(reg::kGpioA + 0x18, 1u << 5);
    wr(kSram, 0xC0FFEE);
    board.scheduler().at(board.now() + sim::picos_from_ms(1),
                         [this, cause] { board.reset_request().request(cause); });
    run_for(sim::picos_from_ms(2));
  }
};

TEST_F(ChipReset, RegistersResetSramKeptCauseLatchedRunGoesOn) {
  EXPECT_EQ(rd(kCsr), kPwrRstF | kPinRstF);  // power-on
  reset_at_1ms(ResetCause::kIndependentWatchdog);
  EXPECT_EQ(board.now(), sim::picos_from_ms(2));  // the run went on to its limit
  EXPECT_EQ(rd(reg::kIopenr), 0u);
  EXPECT_EQ(board.gpio('A').peek(0), 0xEBFF'FFFFu);  // GPIOA_MODER's reset value
  EXPECT_FALSE(board.led_on());
  EXPECT_EQ(rd(kSram), 0xC0FFEEu);
  EXPECT_EQ(rd(kCsr), kPwrRstF | kPinRstF | kIwdgRstF);
  // The board saw PA5 rise and fall again: its history goes on over the chip's reset.
  const auto changes = board.pin_changes(sim::Pin{'A', 5});
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].time, sim::picos_from_ms(1));
  EXPECT_EQ(board.chip_resets().count, 1u);
  EXPECT_EQ(board.chip_resets().last_cause, ResetCause::kIndependentWatchdog);
  EXPECT_TRUE(reported("system reset by independent watchdog (IWDG) at 0.001000 s"));
}

TEST_F(ChipReset, FlagsAccumulateUntilRmvfAndPowerOnStartsAgain) {
  reset_at_1ms(ResetCause::kWindowWatchdog);
  reset_at_1ms(ResetCause::kSoftware);
  EXPECT_EQ(rd(kCsr), kPwrRstF | kPinRstF | kWwdgRstF | kSftRstF);
  EXPECT_EQ(board.chip_resets().count, 2u);
  wr(kCsr, kRmvf);
  EXPECT_EQ(rd(kCsr), 0u);
  board.reset();  // from outside: power-on again
  EXPECT_EQ(rd(kCsr), kPwrRstF | kPinRstF);
  EXPECT_EQ(board.chip_resets().count, 0u);
}

TEST_F(ChipReset, SysResetReqIsASoftwareReset) {
  wr(kSram, 0x1234);
  wr(0xE000'ED0C, 0x05FA'0004);  // AIRCR: VECTKEY, SYSRESETREQ
  run_for(sim::picos_from_us(10));
  EXPECT_EQ(rd(kCsr) & kSftRstF, kSftRstF);
  EXPECT_EQ(rd(kSram), 0x1234u);
  EXPECT_EQ(board.chip_resets().count, 1u);
}

}  // namespace
}  // namespace board_test
