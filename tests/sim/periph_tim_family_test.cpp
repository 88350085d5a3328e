// Guards the timer family beyond the TIM1 PWM and TIM6 tick paths: the registers each member has,
// four PWM channels of TIM3, input capture with edge selection and overcapture, the encoder
// interface, complementary outputs with dead time, the break input, TRGO, the DMA requests and the
// lazy compare flag of an unwatched channel.
#include <vector>

#include "periph_fixture.hpp"
#include "sim/periph/tim.hpp"

namespace periph_test {
namespace {

using sim::Tim;
constexpr Picos kTick = at64(1);  // PSC 0 at 64 MHz: one count per cycle

class TimFamily : public PeriphFixture {
 protected:
  void SetUp() override { set_all_clocks(64'000'000); }
  bool high(sim::Signal<sim::Drive>& s) { return s.value().enabled && s.value().level; }
};

TEST_F(TimFamily, EachMemberHasTheRegistersOfItsParts) {
  struct Case {
    const sim::TimShape* shape;
    std::uint32_t offset;
    bool present;
  };
  const Case cases[] = {
      {&Tim::kGeneral, Tim::CCR4, true},         {&Tim::kGeneral, Tim::RCR, false},
      {&Tim::kGeneral, Tim::BDTR, false},        {&Tim::kOneChannel, Tim::CCR1, true},
      {&Tim::kOneChannel, Tim::CCR2, false},     {&Tim::kOneChannel, Tim::CR2, false},
      {&Tim::kTwoChannelComp, Tim::CCR2, true},  {&Tim::kTwoChannelComp, Tim::CCMR2, false},
      {&Tim::kTwoChannelComp, Tim::BDTR, true},  {&Tim::kOneChannelComp, Tim::RCR, true},
      {&Tim::kOneChannelComp, Tim::SMCR, false}, {&Tim::kBasic, Tim::CCMR1, false},
      {&Tim::kAdvanced, Tim::CCR6, true},        {&Tim::kAdvanced, Tim::AF2, true},
  };
  for (const Case& c : cases) {
    Tim tim{*c.shape, "TIM", context_};
    wr(tim, c.offset, 0x2);
    EXPECT_EQ(rd(tim, c.offset) == 0x2, c.present) << c.shape->ip << "+" << c.offset;
    EXPECT_EQ(reported("unmodelled register"), !c.present) << c.shape->ip << "+" << c.offset;
    diagnostics_.clear();
  }
}

TEST_F(TimFamily, FourPwmChannelsFallAtTheirCompareValues) {
  Tim tim{Tim::kGeneral, "TIM3", context_};
  wr(tim, Tim::ARR, 99);
  wr(tim, Tim::CCMR1, 0x6868);  // PWM 1 with preload on CH1 and CH2
  wr(tim, Tim::CCMR2, 0x6868);
  const std::uint32_t ccr[] = {10, 25, 50, 99};
  for (unsigned ch = 0; ch < 4; ++ch) wr(tim, Tim::CCR1 + 4 * ch, ccr[ch]);
  wr(tim, Tim::CCER, 0x1111);
  wr(tim, Tim::EGR, 1);
  wr(tim, Tim::CR1, 1);
  const Picos t0 = now();
  for (int period = 0; period < 2; ++period) {
    for (unsigned ch = 0; ch < 4; ++ch) {
      const Picos fall = t0 + (100 * period + ccr[ch]) * kTick;
      run_until(fall - 1);
      EXPECT_TRUE(high(tim.output(ch))) << ch;
      run_until(fall);
      EXPECT_FALSE(high(tim.output(ch))) << ch;
    }
    run_until(t0 + 100 * (period + 1) * kTick);
    for (unsigned ch = 0; ch < 4; ++ch) EXPECT_TRUE(high(tim.output(ch))) << ch;
  }
  EXPECT_EQ(rd(tim, Tim::SR) & 0x1F, 0x1Fu);
}

TEST_F(TimFamily, InputCaptureTakesTheCounterOnTheChosenEdge) {
  Tim tim{Tim::kGeneral, "TIM3", context_};
  bool irq = false;
  tim.irq().connect([&](const bool& l) { irq = l; });
  wr(tim, Tim::CCMR1, 0x01);  // CC1S 01: IC1 from TI1
  wr(tim, Tim::CCER, 0x03);   // CC1E, CC1P: falling edge
  wr(tim, Tim::DIER, 0x02);
  wr(tim, Tim::CR1, 1);
  run_for(100 * kTick);
  tim.input(0, true);  // rising: not captured
  EXPECT_FALSE(irq);
  run_for(50 * kTick);
  tim.input(0, false);
  EXPECT_TRUE(irq);
  EXPECT_EQ(rd(tim, Tim::CCR1), 150u);
  run_for(10 * kTick);
  tim.input(0, true);
  tim.input(0, false);  // a second capture before CCR1 was read: overcapture
  EXPECT_EQ(rd(tim, Tim::CCR1), 160u);
  EXPECT_EQ(rd(tim, Tim::SR) & ((1u << 9) | 2u), (1u << 9) | 2u);
  wr(tim, Tim::CCR1, 5);  // read-only while capturing
  EXPECT_EQ(rd(tim, Tim::CCR1), 160u);
}

TEST_F(TimFamily, EncoderModeCountsQuadratureEdgesBothWays) {
  Tim tim{Tim::kGeneral, "TIM3", context_};
  wr(tim, Tim::ARR, 9);
  wr(tim, Tim::CCMR1, 0x0101);  // IC1 on TI1, IC2 on TI2
  wr(tim, Tim::SMCR, 3);        // encoder mode 3: both edges of both inputs
  wr(tim, Tim::CR1, 1);
  // One forward cycle: TI1 leads TI2.
  const auto forward = [&] {
    tim.input(0, true);
    tim.input(1, true);
    tim.input(0, false);
    tim.input(1, false);
  };
  const auto backward = [&] {
    tim.input(1, true);
    tim.input(0, true);
    tim.input(1, false);
    tim.input(0, false);
  };
  forward();
  EXPECT_EQ(rd(tim, Tim::CNT), 4u);
  EXPECT_EQ(rd(tim, Tim::CR1) & 0x10, 0u);
  forward();
  forward();  // 12 counts: past ARR 9, wraps to 2 with an update
  EXPECT_EQ(rd(tim, Tim::CNT), 2u);
  EXPECT_EQ(rd(tim, Tim::SR) & 1, 1u);
  backward();
  EXPECT_EQ(rd(tim, Tim::CNT), 8u);  // 2 - 4 wraps through ARR
  EXPECT_EQ(rd(tim, Tim::CR1) & 0x10, 0x10u);
  run_for(1000 * kTick);  // the internal clock does not count in encoder mode
  EXPECT_EQ(rd(tim, Tim::CNT), 8u);
}

TEST_F(TimFamily, ComplementaryOutputsKeepTheDeadTimeApart) {
  Tim tim{Tim::kAdvanced, "TIM1", context_};
  wr(tim, Tim::ARR, 99);
  wr(tim, Tim::CCMR1, 0x60);
  wr(tim, Tim::CCR1, 40);
  wr(tim, Tim::CCER, 0x5);              // CC1E, CC1NE
  wr(tim, Tim::BDTR, (1u << 15) | 10);  // MOE, 10 t_DTS of dead time
  wr(tim, Tim::EGR, 1);
  wr(tim, Tim::CR1, 1);
  const Picos t0 = now();
  run_until(t0 + 40 * kTick);  // OC1REF falls: OC1 at once, OC1N 10 ticks later
  EXPECT_FALSE(high(tim.output(0)));
  EXPECT_FALSE(high(tim.complementary_output(0)));
  run_until(t0 + 50 * kTick - 1);
  EXPECT_FALSE(high(tim.complementary_output(0)));
  run_until(t0 + 50 * kTick);
  EXPECT_TRUE(high(tim.complementary_output(0)));
  run_until(t0 + 100 * kTick);  // OC1REF rises: OC1N at once, OC1 after the dead time
  EXPECT_FALSE(high(tim.complementary_output(0)));
  EXPECT_FALSE(high(tim.output(0)));
  run_until(t0 + 110 * kTick);
  EXPECT_TRUE(high(tim.output(0)));

  // The break input (active low, BKE) clears MOE: with OSSI the outputs go to their idle levels.
  wr(tim, Tim::CR2, 1u << 9);  // OIS1N = 1
  wr(tim, Tim::BDTR, (1u << 15) | (1u << 12) | (1u << 10) | 10);
  tim.break_input(false);
  EXPECT_EQ(rd(tim, Tim::BDTR) & (1u << 15), 0u);
  EXPECT_EQ(rd(tim, Tim::SR) & (1u << 7), 1u << 7);
  EXPECT_FALSE(high(tim.output(0)));
  EXPECT_TRUE(high(tim.complementary_output(0)));
  wr(tim, Tim::BDTR, (1u << 15) | (1u << 12) | (1u << 10) | 10);  // MOE stays 0 during break
  EXPECT_EQ(rd(tim, Tim::BDTR) & (1u << 15), 0u);
}

TEST_F(TimFamily, UpdateMakesTrgoPulseAndADmaRequestUntilServed) {
  Tim tim{Tim::kBasic, "TIM6", context_};
  int pulses = 0;
  tim.trgo().connect([&](const bool& l) { pulses += l ? 1 : 0; });
  wr(tim, Tim::CR2, 0x20);  // MMS 010: update
  wr(tim, Tim::DIER, 1u << 8);
  wr(tim, Tim::ARR, 9);
  wr(tim, Tim::CR1, 1);
  run_for(10 * kTick);
  EXPECT_EQ(pulses, 1);
  EXPECT_TRUE(tim.update_dma().line.value());
  tim.update_dma().acknowledge();
  EXPECT_FALSE(tim.update_dma().line.value());
  run_for(20 * kTick);
  EXPECT_EQ(pulses, 3);
}

TEST_F(TimFamily, AnUnwatchedChannelRaisesItsFlagWithoutEvents) {
  Tim tim{Tim::kAdvanced, "TIM1", context_};
  wr(tim, Tim::ARR, 999);
  wr(tim, Tim::CCR2, 300);  // CH2 frozen, no interrupt: no event for its match
  wr(tim, Tim::CR1, 1);
  EXPECT_EQ(scheduler_.next_due(), now() + 1000 * kTick);  // only the overflow
  run_for(299 * kTick);
  EXPECT_EQ(rd(tim, Tim::SR) & 4, 0u);
  run_for(kTick);
  EXPECT_EQ(rd(tim, Tim::SR) & 4, 4u);
  wr(tim, Tim::SR, 0);
  run_for(1000 * kTick);  // the next period's match, settled at the overflow
  EXPECT_EQ(rd(tim, Tim::SR) & 4, 4u);
}

}  // namespace
}  // namespace periph_test
