// Guards the GPIO pin levels per mode (output, alternate function, input with external drive or
// pull, analogue) and the EXTI edge detection: falling edges only where armed, port selection,
// software events, pending bits and the three NVIC lines.
#include <vector>

#include "periph_fixture.hpp"
#include "sim/periph/exti.hpp"
#include "sim/periph/gpio.hpp"

namespace periph_test {
namespace {

using sim::Exti;
using sim::Gpio;

// Exercises two GPIO ports through their registers and outside drive, then feeds their pins into
// the EXTI model to check which edges become pending and which raise an interrupt. A pin's level
// results from its mode, pull, output type, output data and whatever drives it from outside, and
// listeners are told when it changes. ExtiTest builds on this fixture by connecting the pins of
// both ports to the EXTI model, so a single drive_external() call can travel from pin to pending
// bit to interrupt line. Listeners append to vectors, which lets tests check the order and number
// of changes as well as the final level.
class GpioTest : public PeriphFixture {
 protected:
  Gpio gpioa_{'A', context_};
  Gpio gpioc_{'C', context_};
  // Mode, pull and type of one pin through the registers, as a HAL would write them.
  void configure(Gpio& g, unsigned n, unsigned mode, unsigned pull = 0, bool open_drain = false) {
    // MODER and PUPDR hold two bits per pin, OTYPER one. Each register is read, changed in that
    // field and written back, so other pins keep their setup: for pin 5 and mode 1, bits 10 and 11
    // are cleared and 0x400 is set.
    wr(g, Gpio::MODER, (rd(g, Gpio::MODER) & ~(3u << 2 * n)) | (mode << 2 * n));
    wr(g, Gpio::PUPDR, (rd(g, Gpio::PUPDR) & ~(3u << 2 * n)) | (pull << 2 * n));
    wr(g, Gpio::OTYPER, (rd(g, Gpio::OTYPER) & ~(1u << n)) | (open_drain ? 1u << n : 0));
  }
  void select_af(Gpio& g, unsigned n, unsigned af) {
    // Four bits per pin, eight pins per register: pin 3 is at shift 12 of AFRL, pin 8 at shift 0
    // of AFRH.
    const std::uint32_t off = n < 8 ? Gpio::AFRL : Gpio::AFRH;
    const unsigned shift = 4 * (n % 8);
    wr(g, off, (rd(g, off) & ~(0xFu << shift)) | (af << shift));
  }
};

TEST_F(GpioTest, PinLevelFollowsTheMode) {
  sim::Signal<sim::Drive> tim_out;
  // The signal is offered to pin 8 as function 2, so a case with afsel 1 must not see it.
  gpioa_.connect_af_output(8, 2, tim_out);
  // Modes are 0 input, 1 output, 2 alternate and 3 analogue; pull 1 is up and 2 is down. An empty
  // external means nothing outside drives the pin. The first field of af says whether the
  // peripheral drives at all, so {false, true} leaves the level to the pull. level is the pin
  // itself and idr what software reads; they differ just in the analogue case.
  struct Case {
    const char* what;
    unsigned mode, pull;
    bool open_drain, odr;
    std::optional<bool> external;
    sim::Drive af;
    unsigned afsel;
    bool level, idr;
  };
  const Case cases[] = {
      {"input, floating", 0, 0, false, false, std::nullopt, {}, 0, false, false},
      {"input, pull-up", 0, 1, false, false, std::nullopt, {}, 0, true, true},
      {"input, pull-down, driven high", 0, 2, false, false, true, {}, 0, true, true},
      {"output high", 1, 0, false, true, false, {}, 0, true, true},
      {"output low", 1, 1, false, false, std::nullopt, {}, 0, false, false},
      {"open-drain 1 released to pull-up", 1, 1, true, true, std::nullopt, {}, 0, true, true},
      {"open-drain 1 held low outside", 1, 1, true, true, false, {}, 0, false, false},
      {"alternate, peripheral drives 1",
       2,
       0,
       false,
       false,
       std::nullopt,
       {true, true},
       2,
       true,
       true},
      {"alternate, peripheral idle",
       2,
       2,
       false,
       true,
       std::nullopt,
       {false, true},
       2,
       false,
       false},
      {"alternate, other function",
       2,
       0,
       false,
       false,
       std::nullopt,
       {true, true},
       1,
       false,
       false},
      {"analogue, IDR cut off", 3, 1, false, true, true, {}, 0, true, false},
  };
  // All cases share one pin, so each pass sets every input again and nothing carries over from the
  // case before.
  for (const auto& c : cases) {
    gpioa_.drive_external(8, c.external);
    tim_out.set(c.af);
    select_af(gpioa_, 8, c.afsel);
    wr(gpioa_, Gpio::ODR, c.odr ? 1u << 8 : 0);
    configure(gpioa_, 8, c.mode, c.pull, c.open_drain);
    EXPECT_EQ(gpioa_.level(8), c.level) << c.what;
    EXPECT_EQ((rd(gpioa_, Gpio::IDR) >> 8) & 1, c.idr ? 1u : 0u) << c.what;
  }
}

TEST_F(GpioTest, BsrrSetWinsAndBrrResets) {
  configure(gpioa_, 5, 1);
  std::vector<bool> seen;
  gpioa_.pin(5).connect([&](const bool& level) { seen.push_back(level); });
  // Bit 5 sets the pin and bit 21, which is 5 + 16, resets it; asked for both at once, the port
  // sets it.
  wr(gpioa_, Gpio::BSRR, (1u << 5) | (1u << 21));
  EXPECT_TRUE(gpioa_.level(5));
  wr(gpioa_, Gpio::BSRR, 1u << 5);  // no change, no notification
  wr(gpioa_, Gpio::BRR, 1u << 5);
  EXPECT_FALSE(gpioa_.level(5));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(rd(gpioa_, Gpio::BSRR), 0u);  // write-only
}

TEST_F(GpioTest, AlternateInputSeesThePinOnlyWhenSelected) {
  std::vector<bool> rx;
  gpioa_.connect_af_input(3, 1, [&](bool level) { rx.push_back(level); });
  // The pin is pulled low before it is routed to the peripheral, so the later selection has a
  // level to report.
  gpioa_.drive_external(3, false);
  EXPECT_TRUE(rx.empty());  // analogue at reset: the peripheral sees idle
  configure(gpioa_, 3, 2, 1);
  // Alternate mode alone is not enough; selecting function 1 completes the route and delivers the
  // low level once. The outside drive wins over the pull-up.
  select_af(gpioa_, 3, 1);
  EXPECT_EQ(rx, (std::vector<bool>{false}));
  gpioa_.drive_external(3, true);
  EXPECT_EQ(rx, (std::vector<bool>{false, true}));
}

TEST_F(GpioTest, LockSequenceFreezesTheConfiguration) {
  configure(gpioa_, 5, 1);
  // Bit 16 is the lock key bit, bit 5 the pin to freeze. Locking takes three writes with the same
  // pin bits and the key bit going 1, 0, 1.
  const std::uint32_t key = (1u << 16) | (1u << 5);
  wr(gpioa_, Gpio::LCKR, key);
  wr(gpioa_, Gpio::LCKR, 1u << 5);
  wr(gpioa_, Gpio::LCKR, key);
  EXPECT_EQ(rd(gpioa_, Gpio::LCKR), key);
  // The write is refused for the locked pin, so it stays an output, and a diagnostic is left. Only
  // reset() releases the lock in this test.
  configure(gpioa_, 5, 0);
  EXPECT_EQ(gpioa_.mode(5), Gpio::kOutput);
  EXPECT_TRUE(reported("locked by LCKR"));
  configure(gpioa_, 6, 1);  // other pins stay free
  EXPECT_EQ(gpioa_.mode(6), Gpio::kOutput);
  gpioa_.reset();
  EXPECT_EQ(rd(gpioa_, Gpio::LCKR), 0u);
}

TEST_F(GpioTest, BrokenLockSequenceLocksNothing) {
  const std::uint32_t key = (1u << 16) | (1u << 5);
  wr(gpioa_, Gpio::LCKR, key);
  wr(gpioa_, Gpio::LCKR, 1u << 6);  // LCKy changed mid-sequence
  wr(gpioa_, Gpio::LCKR, key);
  // The read that follows a good sequence is made here too, so the changed pin bits are the one
  // difference from it.
  rd(gpioa_, Gpio::LCKR);
  // Pin 5 can still be configured, which shows the broken sequence had no effect.
  configure(gpioa_, 5, 1);
  EXPECT_EQ(gpioa_.mode(5), Gpio::kOutput);
}

class ExtiTest : public GpioTest {
 protected:
  Exti exti_{context_};
  std::vector<std::pair<unsigned, bool>> irqs_;
  void SetUp() override {
    for (auto g : {Exti::kLines0To1, Exti::kLines2To3, Exti::kLines4To15})
      exti_.irq(g).connect([this, g](const bool& level) {
        irqs_.push_back({Exti::kIrq[g], level});
      });
    // Pin n of both ports reports to EXTI line n together with its port code; choosing between the
    // ports is left to the EXTI model. The loop variables are captured by value because the
    // callbacks outlive the loops.
    for (Gpio* g : {&gpioa_, &gpioc_})
      for (unsigned n = 0; n < 16; ++n)
        g->pin(n).connect([this, g, n](const bool& level) {
          exti_.pin_changed(Gpio::port_code(g->port()), n, level);
        });
  }
};

TEST_F(ExtiTest, ButtonLineInterruptsOnFallingEdgesOnly) {
  // PC13 as the firmware sets it up: input, EXTICR4 port C, falling trigger, unmasked.
  gpioc_.drive_external(13, true);
  configure(gpioc_, 13, 0);
  wr(exti_, Exti::EXTICR4, 2u << 8);
  wr(exti_, Exti::FTSR1, 1u << 13);
  wr(exti_, Exti::IMR1, rd(exti_, Exti::IMR1) | (1u << 13));
  EXPECT_TRUE(irqs_.empty());
  gpioc_.drive_external(13, false);
  EXPECT_EQ(rd(exti_, Exti::FPR1), 1u << 13);
  EXPECT_EQ(irqs_, (std::vector<std::pair<unsigned, bool>>{{7, true}}));
  // Writing 1 clears the pending bit and lowers the interrupt line, which is the {7, false} entry
  // expected below.
  wr(exti_, Exti::FPR1, 1u << 13);
  gpioc_.drive_external(13, true);  // rising: not armed
  EXPECT_EQ(rd(exti_, Exti::RPR1), 0u);
  EXPECT_EQ(rd(exti_, Exti::FPR1), 0u);
  EXPECT_EQ(irqs_, (std::vector<std::pair<unsigned, bool>>{{7, true}, {7, false}}));
}

TEST_F(ExtiTest, OnlyTheSelectedPortReachesALine) {
  configure(gpioa_, 13, 0);
  configure(gpioc_, 13, 0);
  gpioa_.drive_external(13, true);
  gpioc_.drive_external(13, true);
  // Selected after both pins are high, and both edges are armed, so the port choice alone decides
  // whether a fall is noticed.
  wr(exti_, Exti::EXTICR4, 2u << 8);
  wr(exti_, Exti::RTSR1, 1u << 13);
  wr(exti_, Exti::FTSR1, 1u << 13);
  gpioa_.drive_external(13, false);  // port A is not selected
  EXPECT_EQ(rd(exti_, Exti::FPR1), 0u);
  gpioc_.drive_external(13, false);
  EXPECT_EQ(rd(exti_, Exti::FPR1), 1u << 13);
  // Masked: pending, but no interrupt.
  EXPECT_TRUE(irqs_.empty());
}

TEST_F(ExtiTest, LineGroupsAndSoftwareEvents) {
  wr(exti_, Exti::IMR1, 0xFFFF);
  wr(exti_, Exti::SWIER1, (1u << 1) | (1u << 2));
  EXPECT_EQ(rd(exti_, Exti::RPR1), 0x6u);
  EXPECT_EQ(rd(exti_, Exti::SWIER1), 0u);
  EXPECT_EQ(irqs_, (std::vector<std::pair<unsigned, bool>>{{5, true}, {6, true}}));
  wr(exti_, Exti::RPR1, 0x6);
  // Clearing both bits lowers both lines, adding two entries to the two above.
  EXPECT_EQ(irqs_.size(), 4u);
  wr(exti_, Exti::IMR1, 0);
  wr(exti_, Exti::SWIER1, 1u << 4);  // pending but masked
  EXPECT_EQ(irqs_.size(), 4u);
  wr(exti_, Exti::IMR1, 1u << 4);  // unmasking a pending line raises it
  EXPECT_EQ(irqs_.back(), (std::pair<unsigned, bool>{7, true}));
}

}  // namespace
}  // namespace periph_test
