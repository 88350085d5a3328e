// Guards the TIM1 PWM path: OC1 edges per period for duties of 0, 50 and 100 % (one tick before
// and at each edge), a new CCR1 taking effect at the next period with preload and at once without,
// output enables and polarity, PWM mode 2 and down-counting, the repetition counter, the period
// notifications and the two interrupt lines.
#include <vector>

#include "periph_fixture.hpp"
#include "sim/periph/tim.hpp"

namespace periph_test {
namespace {

using Tim1 = sim::Tim;
constexpr Picos kTick = at64(6400);  // one count of the 10 kHz counter
constexpr Picos kPeriod = 100 * kTick;

class Tim1Test : public PeriphFixture {
 protected:
  Tim1 tim_{sim::Tim::kAdvanced, "TIM1", context_};
  std::vector<std::pair<Picos, sim::Drive>> edges_;
  int periods_ = 0;
  void SetUp() override {
    set_all_clocks(64'000'000);
    tim_.oc1().connect([this](const sim::Drive& d) { edges_.push_back({now(), d}); });
    tim_.on_period([this](bool running) { periods_ += running ? 1 : 0; });
  }
  // The firmware's PWM set-up: PSC 6399, ARR 99, PWM mode 1 with CCR1 preload, CC1E, MOE, CEN.
  Picos start_pwm(std::uint32_t ccr1, std::uint32_t cr1 = 0) {
    wr(tim_, Tim1::PSC, 6399);
    wr(tim_, Tim1::ARR, 99);
    wr(tim_, Tim1::CR1, cr1);
    wr(tim_, Tim1::EGR, 1);
    wr(tim_, Tim1::CCMR1, 0x60);
    wr(tim_, Tim1::CCR1, ccr1);
    wr(tim_, Tim1::CCMR1, 0x68);  // OC1PE
    wr(tim_, Tim1::CCER, 1);
    wr(tim_, Tim1::BDTR, 1u << 15);
    edges_.clear();
    wr(tim_, Tim1::CR1, cr1 | 1);
    return now();
  }
  bool level() { return tim_.oc1().value().enabled && tim_.oc1().value().level; }
};

TEST_F(Tim1Test, DutyFiftyRisesAtPeriodStartAndFallsHalfway) {
  const Picos t0 = start_pwm(50);
  for (int p = 0; p < 3; ++p) {
    const Picos start = t0 + p * kPeriod;
    run_until(start + 50 * kTick - 1);
    EXPECT_TRUE(level()) << p;
    run_until(start + 50 * kTick);
    EXPECT_FALSE(level()) << p;
    run_until(start + kPeriod - 1);
    EXPECT_FALSE(level()) << p;
    run_until(start + kPeriod);
    EXPECT_TRUE(level()) << p;
  }
  EXPECT_EQ(edges_.size(), 6u);  // high since MOE (CNT 0 < 50), then two edges per period
  EXPECT_EQ(periods_, 4);
}

TEST_F(Tim1Test, DutyZeroStaysLowAndDutyHundredStaysHigh) {
  start_pwm(0);
  run_for(5 * kPeriod);
  EXPECT_FALSE(level());
  EXPECT_TRUE(tim_.oc1().value().enabled);
  EXPECT_TRUE(edges_.empty());

  wr(tim_, Tim1::CR1, 0);
  start_pwm(100);  // above ARR: always active
  run_for(5 * kPeriod + kPeriod / 3);
  EXPECT_TRUE(level());
  EXPECT_TRUE(edges_.empty());  // high from MOE on, never an edge
}

TEST_F(Tim1Test, NewCompareValueTakesEffectAtTheNextPeriod) {
  const Picos t0 = start_pwm(20);
  run_until(t0 + 10 * kTick);
  wr(tim_, Tim1::CCR1, 70);  // preloaded: this period still ends its pulse at 20
  run_until(t0 + 20 * kTick);
  EXPECT_FALSE(level());
  run_until(t0 + kPeriod + 70 * kTick - 1);
  EXPECT_TRUE(level());
  run_until(t0 + kPeriod + 70 * kTick);
  EXPECT_FALSE(level());

  wr(tim_, Tim1::CCMR1, 0x60);  // preload off: the comparison uses the new value at once
  const Picos t1 = t0 + 2 * kPeriod;
  run_until(t1 + 30 * kTick);
  wr(tim_, Tim1::CCR1, 10);
  EXPECT_FALSE(level());
  wr(tim_, Tim1::CCR1, 40);
  EXPECT_TRUE(level());
  run_until(t1 + 40 * kTick - 1);
  EXPECT_TRUE(level());
  run_until(t1 + 40 * kTick);
  EXPECT_FALSE(level());
}

TEST_F(Tim1Test, OutputEnablesAndPolarity) {
  start_pwm(50);
  wr(tim_, Tim1::BDTR, 0);
  EXPECT_FALSE(tim_.oc1().value().enabled);  // MOE off: the pin is left to the GPIO
  wr(tim_, Tim1::BDTR, 1u << 15);
  EXPECT_TRUE(level());
  wr(tim_, Tim1::CCER, 0);
  EXPECT_FALSE(tim_.oc1().value().enabled);
  wr(tim_, Tim1::CCER, 3);  // CC1P: active low
  EXPECT_FALSE(tim_.oc1().value().level);
  run_for(50 * kTick);
  EXPECT_TRUE(tim_.oc1().value().level);
  // AOE sets MOE at the next update.
  wr(tim_, Tim1::BDTR, 1u << 14);
  EXPECT_FALSE(tim_.oc1().value().enabled);
  run_for(kPeriod);
  EXPECT_EQ(rd(tim_, Tim1::BDTR) & (1u << 15), 1u << 15);
  EXPECT_TRUE(tim_.oc1().value().enabled);
}

TEST_F(Tim1Test, PwmModeTwoAndDownCounting) {
  const Picos t0 = start_pwm(30, 1u << 4);  // DIR: down, PWM1 is active while CNT <= CCR1
  EXPECT_FALSE(level());
  EXPECT_EQ(rd(tim_, Tim1::CNT), 99u);
  run_until(t0 + 69 * kTick - 1);
  EXPECT_FALSE(level());
  run_until(t0 + 69 * kTick);
  EXPECT_EQ(rd(tim_, Tim1::CNT), 30u);
  EXPECT_TRUE(level());
  run_until(t0 + kPeriod);
  EXPECT_FALSE(level());

  wr(tim_, Tim1::CR1, 0);
  const Picos t1 = start_pwm(30);
  wr(tim_, Tim1::CCMR1, 0x78);  // PWM2 with preload
  EXPECT_FALSE(level());
  run_until(t1 + 30 * kTick);
  EXPECT_TRUE(level());
}

TEST_F(Tim1Test, DownCounterReloadsTheArrOfTheUpdate) {
  wr(tim_, Tim1::CR1, (1u << 4) | (1u << 7));  // down, ARR preloaded
  wr(tim_, Tim1::ARR, 49);
  wr(tim_, Tim1::EGR, 1);
  EXPECT_EQ(rd(tim_, Tim1::CNT), 49u);
  wr(tim_, Tim1::ARR, 9);  // takes effect at the underflow, which reloads 9
  wr(tim_, Tim1::CR1, (1u << 4) | (1u << 7) | 1);
  const Picos t0 = now();
  run_until(t0 + at64(50) - 1);
  EXPECT_EQ(rd(tim_, Tim1::CNT), 0u);
  run_until(t0 + at64(50));
  EXPECT_EQ(rd(tim_, Tim1::CNT), 9u);
  run_until(t0 + at64(60));
  EXPECT_EQ(rd(tim_, Tim1::CNT), 9u);  // the next period is 10 counts
  EXPECT_EQ(periods_, 3);
}

TEST_F(Tim1Test, RepetitionCounterSpacesUpdatesButNotPeriods) {
  bool update_irq = false, compare_irq = false;
  tim_.update_irq_line().connect([&](const bool& l) { update_irq = l; });
  tim_.compare_irq_line().connect([&](const bool& l) { compare_irq = l; });
  wr(tim_, Tim1::RCR, 2);
  wr(tim_, Tim1::DIER, 3);
  const Picos t0 = start_pwm(50);  // UG loaded RCR
  EXPECT_TRUE(update_irq);
  wr(tim_, Tim1::SR, 0);
  EXPECT_FALSE(update_irq);
  run_until(t0 + 50 * kTick);
  EXPECT_TRUE(compare_irq);
  wr(tim_, Tim1::SR, 0);
  run_until(t0 + 3 * kPeriod - 1);
  EXPECT_FALSE(update_irq);
  run_until(t0 + 3 * kPeriod);
  EXPECT_TRUE(update_irq);
  EXPECT_EQ(periods_, 4);
  EXPECT_EQ(edges_.size(), 6u);
}

}  // namespace
}  // namespace periph_test
