// Guards the TIM6 basic timer: update period from PSC and ARR at the timer clock (checked one
// tick before and at the update), CNT derived from time, UG with and without URS, the prescaler
// taking effect at the update, ARR preload, UDIS, one-pulse mode, clock changes and IRQ 17.
#include "periph_fixture.hpp"
#include "sim/periph/tim.hpp"

namespace periph_test {
namespace {

using Tim6 = sim::Tim;
constexpr std::uint32_t kCen = 1, kUdis = 2, kUrs = 4, kOpm = 8, kArpe = 0x80;

class Tim6Test : public PeriphFixture {
 protected:
  Tim6 tim_{sim::Tim::kBasic, "TIM6", context_};
  bool irq_ = false;
  void SetUp() override {
    set_all_clocks(64'000'000);
    tim_.irq().connect([this](const bool& level) { irq_ = level; });
  }
  // What HAL_InitTick does: time base, UG, interrupt enable, counter enable.
  void start_tick(std::uint32_t psc, std::uint32_t arr, std::uint32_t cr1 = 0) {
    wr(tim_, Tim6::CR1, cr1);
    wr(tim_, Tim6::ARR, arr);
    wr(tim_, Tim6::PSC, psc);
    wr(tim_, Tim6::EGR, 1);
    wr(tim_, Tim6::DIER, 1);
    wr(tim_, Tim6::CR1, cr1 | kCen);
  }
  std::uint32_t uif() { return rd(tim_, Tim6::SR) & 1; }
};

TEST_F(Tim6Test, UpdatesEvery64000CyclesAtPsc63Arr999) {
  start_tick(63, 999);
  const Picos t0 = now();
  EXPECT_EQ(uif(), 1u);  // UG raised UIF: the first tick comes at once
  EXPECT_TRUE(irq_);
  wr(tim_, Tim6::SR, 0);
  EXPECT_FALSE(irq_);
  for (int period = 1; period <= 3; ++period) {
    run_until(t0 + at64(64'000 * period) - 1);
    EXPECT_EQ(uif(), 0u) << period;
    EXPECT_EQ(rd(tim_, Tim6::CNT), 999u);
    run_until(t0 + at64(64'000 * period));
    EXPECT_EQ(uif(), 1u) << period;
    EXPECT_TRUE(irq_);
    EXPECT_EQ(rd(tim_, Tim6::CNT), 0u);
    wr(tim_, Tim6::SR, 1);  // rc_w0: writing 1 keeps the flag
    EXPECT_EQ(uif(), 1u);
    wr(tim_, Tim6::SR, 0);
  }
}

TEST_F(Tim6Test, CounterIsDerivedFromTime) {
  start_tick(63, 999);
  const Picos t0 = now();
  run_until(t0 + at64(64 * 500) - 1);
  EXPECT_EQ(rd(tim_, Tim6::CNT), 499u);
  run_until(t0 + at64(64 * 500));
  EXPECT_EQ(rd(tim_, Tim6::CNT), 500u);
  wr(tim_, Tim6::CR1, 0);  // stopped: frozen
  run_for(sim::picos_from_ms(3));
  EXPECT_EQ(rd(tim_, Tim6::CNT), 500u);
  wr(tim_, Tim6::CNT, 990);
  wr(tim_, Tim6::SR, 0);
  wr(tim_, Tim6::CR1, kCen);
  const Picos t1 = now();
  run_until(t1 + at64(64 * 10) - 1);
  EXPECT_EQ(uif(), 0u);
  run_until(t1 + at64(64 * 10));
  EXPECT_EQ(uif(), 1u);
}

TEST_F(Tim6Test, UgWithUrsSetsNoFlag) {
  wr(tim_, Tim6::CR1, kUrs);
  wr(tim_, Tim6::EGR, 1);
  EXPECT_EQ(uif(), 0u);
  wr(tim_, Tim6::CR1, kUdis);
  wr(tim_, Tim6::EGR, 1);
  EXPECT_EQ(uif(), 0u);
}

TEST_F(Tim6Test, PrescalerTakesEffectAtTheUpdate) {
  start_tick(63, 999);
  const Picos t0 = now();
  run_until(t0 + at64(32'000));
  wr(tim_, Tim6::PSC, 15);  // 4 MHz counter from the next period on
  run_until(t0 + at64(64'000) - 1);
  EXPECT_EQ(rd(tim_, Tim6::CNT), 999u);
  wr(tim_, Tim6::SR, 0);
  run_until(t0 + at64(64'000));
  EXPECT_EQ(uif(), 1u);
  wr(tim_, Tim6::SR, 0);
  run_until(t0 + at64(64'000 + 16'000) - 1);
  EXPECT_EQ(uif(), 0u);
  run_until(t0 + at64(64'000 + 16'000));
  EXPECT_EQ(uif(), 1u);
}

TEST_F(Tim6Test, AutoReloadPreload) {
  start_tick(0, 99, kArpe);
  const Picos t0 = now();
  wr(tim_, Tim6::SR, 0);
  wr(tim_, Tim6::ARR, 49);  // buffered: this period still ends at 100 counts
  run_until(t0 + at64(100) - 1);
  EXPECT_EQ(uif(), 0u);
  run_until(t0 + at64(100));
  EXPECT_EQ(uif(), 1u);
  wr(tim_, Tim6::SR, 0);
  run_until(t0 + at64(150));
  EXPECT_EQ(uif(), 1u);

  wr(tim_, Tim6::CR1, kCen);  // ARPE off: a new ARR acts at once
  wr(tim_, Tim6::SR, 0);
  const Picos t1 = now();
  wr(tim_, Tim6::ARR, 9);
  run_until(t1 + at64(10) - 1);
  EXPECT_EQ(uif(), 0u);
  run_until(t1 + at64(10));
  EXPECT_EQ(uif(), 1u);
}

TEST_F(Tim6Test, UdisSuppressesUpdatesAndOpmStops) {
  start_tick(0, 99, kUdis);
  wr(tim_, Tim6::SR, 0);
  run_for(at64(1000));
  EXPECT_EQ(uif(), 0u);
  EXPECT_EQ(rd(tim_, Tim6::CR1) & kCen, kCen);

  start_tick(0, 99, kOpm);
  wr(tim_, Tim6::SR, 0);
  const Picos t0 = now();
  run_until(t0 + at64(100));
  EXPECT_EQ(uif(), 1u);
  EXPECT_EQ(rd(tim_, Tim6::CR1) & kCen, 0u);
  run_for(at64(1000));
  EXPECT_EQ(rd(tim_, Tim6::CNT), 0u);
}

TEST_F(Tim6Test, FollowsTimerClockChanges) {
  set_all_clocks(16'000'000);
  start_tick(15, 999);
  const Picos t0 = now();
  wr(tim_, Tim6::SR, 0);
  run_until(t0 + sim::picos_from_us(500));
  EXPECT_EQ(rd(tim_, Tim6::CNT), 500u);
  set_all_clocks(64'000'000);  // counter now runs at 4 MHz
  run_until(t0 + sim::picos_from_us(500) + sim::picos_from_ns(125'000) - 1);
  EXPECT_EQ(uif(), 0u);
  run_until(t0 + sim::picos_from_us(500) + sim::picos_from_ns(125'000));
  EXPECT_EQ(uif(), 1u);
}

}  // namespace
}  // namespace periph_test
