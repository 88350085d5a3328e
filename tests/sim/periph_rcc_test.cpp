// Guards the RCC model: PLL lock and clock switch timing, refused switches, the clock tree it
// publishes (SYSCLK, HCLK, PCLK, timer and kernel clocks), protections, resets and fault knobs.
#include "periph_fixture.hpp"
#include "sim/periph/rcc.hpp"

namespace periph_test {
namespace {

using sim::Rcc;
constexpr std::uint32_t kPllOn = sim::bit(24), kPllRdy = sim::bit(25);
// HSI16 source, M = 1, N = 8, P = 2, R = 2: 128 MHz VCO, 64 MHz R output.
constexpr std::uint32_t kPll64 = 2 | (8u << 8) | (1u << 17) | (1u << 29);
constexpr std::uint32_t kPllRen = sim::bit(28);

class RccTest : public PeriphFixture {
 protected:
  Rcc rcc_{context_};
  void SetUp() override { rcc_.reset(); }

  // The firmware's sequence up to a locked PLL; returns the instant PLLON was set.
  Picos start_pll() {
    wr(rcc_, Rcc::PLLCFGR, kPll64);
    wr(rcc_, Rcc::CR, rd(rcc_, Rcc::CR) | kPllOn);
    const Picos t = now();
    wr(rcc_, Rcc::PLLCFGR, rd(rcc_, Rcc::PLLCFGR) | kPllRen);
    return t;
  }
  unsigned sws() { return sim::field(rd(rcc_, Rcc::CFGR), 5, 3); }
};

TEST_F(RccTest, PllLocksFortyMicrosecondsAfterPllon) {
  const Picos t = start_pll();
  run_until(t + Rcc::kPllLockTime - 1);
  EXPECT_EQ(rd(rcc_, Rcc::CR) & kPllRdy, 0u);
  run_until(t + Rcc::kPllLockTime);
  EXPECT_EQ(rd(rcc_, Rcc::CR) & kPllRdy, kPllRdy);
  // PLLRDY falls at once when PLLON clears (the PLL is not the system clock).
  wr(rcc_, Rcc::CR, rd(rcc_, Rcc::CR) & ~kPllOn);
  EXPECT_EQ(rd(rcc_, Rcc::CR) & kPllRdy, 0u);
}

TEST_F(RccTest, SwitchToThePllWaitsForLockThenTakesTheSwitchTime) {
  const Picos t = start_pll();
  wr(rcc_, Rcc::CFGR, 2);  // SW = PLL before it is locked: refused for now
  run_until(t + Rcc::kPllLockTime + Rcc::kSwitchTime - 1);
  EXPECT_EQ(sws(), 0u);
  EXPECT_EQ(clocks_.state().sysclk_hz, 16'000'000u);
  run_until(t + Rcc::kPllLockTime + Rcc::kSwitchTime);
  EXPECT_EQ(sws(), 2u);
  const sim::ClockState& c = clocks_.state();
  EXPECT_EQ(c.sysclk_hz, 64'000'000u);
  EXPECT_EQ(c.hclk_hz, 64'000'000u);
  EXPECT_EQ(c.pclk_hz, 64'000'000u);
  EXPECT_EQ(c.tim_pclk_hz, 64'000'000u);
  EXPECT_EQ(rcc_.usart2_clock().hz(), 64'000'000u);
  EXPECT_EQ(rcc_.adc_clock().hz(), 64'000'000u);
}

TEST_F(RccTest, SwitchWithALockedPllCompletesAfterTheSwitchTime) {
  const Picos t = start_pll();
  run_until(t + Rcc::kPllLockTime);
  wr(rcc_, Rcc::CFGR, 2);
  const Picos s = now();
  run_until(s + Rcc::kSwitchTime - 1);
  EXPECT_EQ(sws(), 0u);
  run_until(s + Rcc::kSwitchTime);
  EXPECT_EQ(sws(), 2u);
}

TEST_F(RccTest, ThePllOutputMustBeEnabledToBecomeTheSystemClock) {
  wr(rcc_, Rcc::PLLCFGR, kPll64);  // PLLREN stays 0
  wr(rcc_, Rcc::CR, rd(rcc_, Rcc::CR) | kPllOn);
  wr(rcc_, Rcc::CFGR, 2);
  run_for(sim::picos_from_ms(1));
  EXPECT_EQ(sws(), 0u);
  wr(rcc_, Rcc::PLLCFGR, kPll64 | kPllRen);  // enables may change while the PLL runs
  run_for(Rcc::kSwitchTime);
  EXPECT_EQ(sws(), 2u);
}

TEST_F(RccTest, PrescalersAndKernelClockSelections) {
  struct Case {
    std::uint32_t cfgr;
    std::uint32_t ccipr;
    std::uint32_t hclk, pclk, tim, usart2, adc;
  };
  const Case cases[] = {
      {0, 0, 16'000'000, 16'000'000, 16'000'000, 16'000'000, 16'000'000},
      {0x8u << 8, 0, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 16'000'000},     // HPRE /2
      {0x4u << 12, 0, 16'000'000, 8'000'000, 16'000'000, 8'000'000, 16'000'000},  // PPRE /2
      {0x7u << 12, 1u << 2, 16'000'000, 1'000'000, 2'000'000, 16'000'000, 16'000'000},
      {0xFu << 8, 2u << 2, 31'250, 31'250, 31'250, 16'000'000, 16'000'000},       // HPRE /512
      {0, 2u << 30, 16'000'000, 16'000'000, 16'000'000, 16'000'000, 16'000'000},  // ADC HSI16
      {0, 1u << 30, 16'000'000, 16'000'000, 16'000'000, 16'000'000, 0},           // PLLP off
  };
  for (const auto& c : cases) {
    wr(rcc_, Rcc::CFGR, c.cfgr);
    wr(rcc_, Rcc::CCIPR, c.ccipr);
    const sim::ClockState& s = clocks_.state();
    EXPECT_EQ(s.hclk_hz, c.hclk) << std::hex << c.cfgr;
    EXPECT_EQ(s.pclk_hz, c.pclk) << std::hex << c.cfgr;
    EXPECT_EQ(s.tim_pclk_hz, c.tim) << std::hex << c.cfgr;
    EXPECT_EQ(rcc_.usart2_clock().hz(), c.usart2) << std::hex << c.ccipr;
    EXPECT_EQ(rcc_.adc_clock().hz(), c.adc) << std::hex << c.ccipr;
  }
  wr(rcc_, Rcc::CFGR, 0);
  wr(rcc_, Rcc::CR, 0x500 | (3u << 11));  // HSIDIV /8
  EXPECT_EQ(clocks_.state().sysclk_hz, 2'000'000u);
}

TEST_F(RccTest, ClocksFeedingSysclkCannotBeStopped) {
  wr(rcc_, Rcc::CR, 0);  // HSION off while HSI16 is SYSCLK: kept on
  EXPECT_EQ(rd(rcc_, Rcc::CR) & 0x500u, 0x500u);
  EXPECT_TRUE(reported("HSION/PLLON cannot be cleared"));
  const Picos t = start_pll();
  wr(rcc_, Rcc::CFGR, 2);
  run_until(t + Rcc::kPllLockTime + Rcc::kSwitchTime);
  wr(rcc_, Rcc::CR, 0x500);  // PLLON off while the PLL is SYSCLK: kept on
  EXPECT_EQ(rd(rcc_, Rcc::CR) & (kPllOn | kPllRdy), kPllOn | kPllRdy);
  // Dividers are frozen while the PLL runs.
  wr(rcc_, Rcc::PLLCFGR, 2 | (16u << 8) | kPllRen);
  EXPECT_EQ(rd(rcc_, Rcc::PLLCFGR), kPll64 | kPllRen);
  EXPECT_EQ(clocks_.state().sysclk_hz, 64'000'000u);
}

TEST_F(RccTest, FaultKnobsKeepThePllUnlockedAndTheSwitchPending) {
  faults_.pll_never_locks = true;
  start_pll();
  run_for(sim::picos_from_ms(5));
  EXPECT_EQ(rd(rcc_, Rcc::CR) & kPllRdy, 0u);

  faults_.pll_never_locks = false;
  faults_.clock_switch_never_completes = true;
  wr(rcc_, Rcc::CR, 0x500);
  start_pll();
  run_for(Rcc::kPllLockTime);
  EXPECT_EQ(rd(rcc_, Rcc::CR) & kPllRdy, kPllRdy);
  wr(rcc_, Rcc::CFGR, 2);
  run_for(sim::picos_from_ms(5));
  EXPECT_EQ(sws(), 0u);
  EXPECT_EQ(clocks_.state().sysclk_hz, 16'000'000u);
}

TEST_F(RccTest, ListenersHearEachChangeOnce) {
  int changes = 0;
  clocks_.on_change([&](const sim::ClockState&) { ++changes; });
  const Picos t = start_pll();
  EXPECT_EQ(changes, 0);  // a locking PLL changes no published clock
  run_until(t + Rcc::kPllLockTime);
  EXPECT_EQ(changes, 0);
  wr(rcc_, Rcc::CFGR, 2);
  run_for(Rcc::kSwitchTime);
  EXPECT_EQ(changes, 1);
  wr(rcc_, Rcc::CFGR, rd(rcc_, Rcc::CFGR));  // same value again
  EXPECT_EQ(changes, 1);
}

TEST_F(RccTest, ReadyInterruptAndPeripheralResets) {
  bool irq = false;
  rcc_.irq().connect([&](const bool& level) { irq = level; });
  wr(rcc_, Rcc::CIER, sim::bit(5));
  const Picos t = start_pll();
  run_until(t + Rcc::kPllLockTime);
  EXPECT_TRUE(irq);
  EXPECT_EQ(rd(rcc_, Rcc::CIFR), sim::bit(5));
  wr(rcc_, Rcc::CICR, sim::bit(5));
  EXPECT_FALSE(irq);

  std::uint32_t seen_offset = 0, seen_bits = 0;
  rcc_.on_peripheral_reset([&](std::uint32_t offset, std::uint32_t b) {
    seen_offset = offset;
    seen_bits = b;
  });
  wr(rcc_, Rcc::APBRSTR1, sim::bit(17));
  EXPECT_EQ(seen_offset, Rcc::APBRSTR1);
  EXPECT_EQ(seen_bits, sim::bit(17));
}

TEST_F(RccTest, HseIsAbsentAndReported) {
  wr(rcc_, Rcc::CR, 0x500 | sim::bit(16));
  run_for(sim::picos_from_ms(10));
  EXPECT_EQ(rd(rcc_, Rcc::CR) & sim::bit(17), 0u);
  EXPECT_TRUE(reported("HSEON set: the board has no HSE"));
}

}  // namespace
}  // namespace periph_test
