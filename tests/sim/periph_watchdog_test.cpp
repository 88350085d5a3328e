// Guards the two watchdogs as a driver relies on them: IWDG's keys, prescaler and reload giving
// the manual's time-outs (checked one picosecond before and at the reset), the update flags, the
// window; WWDG's count-down at PCLK / 4096 / 2^WDGTB, EWIF and its interrupt at 0x40, the reset at
// 0x3F, and the resets for a refresh too early and for T6 written clear.
#include <utility>
#include <vector>

#include "periph_fixture.hpp"
#include "sim/periph/iwdg.hpp"
#include "sim/periph/wwdg.hpp"

namespace periph_test {
namespace {

using sim::Iwdg;
using sim::picos_from_ms;
using sim::picos_from_us;
using sim::ResetCause;
using sim::Wwdg;

class WatchdogTest : public PeriphFixture {
 protected:
  std::vector<std::pair<Picos, ResetCause>> resets_seen_;
  sim::ClockSource lsi_{"LSI", 32'000};
  void SetUp() override {
    resets_.on_request([this](ResetCause cause) { resets_seen_.emplace_back(now(), cause); });
  }
};

class IwdgTest : public WatchdogTest {
 protected:
  Iwdg iwdg_{context_};
  void SetUp() override {
    WatchdogTest::SetUp();
    iwdg_.lsi().connect(lsi_);
  }
  void key(std::uint32_t k) { wr(iwdg_, Iwdg::KR, k); }
  // What a driver does: start, unlock, prescaler and reload, wait for SR, refresh.
  void start(std::uint32_t pr, std::uint32_t rl) {
    key(Iwdg::kStartKey);
    key(Iwdg::kUnlockKey);
    wr(iwdg_, Iwdg::PR, pr);
    wr(iwdg_, Iwdg::RLR, rl);
    while (rd(iwdg_, Iwdg::SR) != 0) run_for(picos_from_us(1));
    key(Iwdg::kReloadKey);
  }
};

TEST_F(IwdgTest, TimeOutsFollowPrescalerAndReload) {
  struct Case {
    std::uint32_t pr, rl;
    Picos timeout;
  } cases[] = {
      {0, 0, picos_from_us(125)},      // the manual's shortest: one count of LSI/4
      {0, 0xFFF, picos_from_ms(512)},  // and its longest at /4
      {3, 99, picos_from_ms(100)},     // /32: 1 ms a count
      {6, 0xFFF, picos_from_ms(32'768)}, {7, 0xFFF, picos_from_ms(32'768)},  // 7 divides by 256 too
  };
  for (const Case& c : cases) {
    iwdg_.reset();
    resets_seen_.clear();
    start(c.pr, c.rl);
    const Picos reload = now();
    run_until(reload + c.timeout - 1);
    EXPECT_TRUE(resets_seen_.empty()) << c.pr << " " << c.rl;
    run_until(reload + c.timeout);
    ASSERT_EQ(resets_seen_.size(), 1u) << c.pr << " " << c.rl;
    EXPECT_EQ(resets_seen_[0].second, ResetCause::kIndependentWatchdog);
  }
}

TEST_F(IwdgTest, StartRunsFromFffAndRefreshesKeepItAlive) {
  key(Iwdg::kStartKey);  // PR 0: 4096 counts of 125 us
  EXPECT_TRUE(iwdg_.running());
  for (int i = 0; i < 10; ++i) {
    run_for(picos_from_ms(500));
    key(Iwdg::kReloadKey);
  }
  EXPECT_TRUE(resets_seen_.empty());
  run_for(picos_from_ms(512));
  EXPECT_EQ(resets_seen_.size(), 1u);
}

TEST_F(IwdgTest, ProtectedRegistersNeedTheUnlockKeyAndTakeFiveLsiPeriods) {
  wr(iwdg_, Iwdg::PR, 3);
  EXPECT_EQ(rd(iwdg_, Iwdg::PR), 0u);
  EXPECT_TRUE(reported("IWDG+0x004: PR: write ignored: PR, RLR and WINR need the key 0x5555"));
  key(Iwdg::kUnlockKey);
  wr(iwdg_, Iwdg::RLR, 100);
  EXPECT_EQ(rd(iwdg_, Iwdg::SR), 2u);  // RVU
  wr(iwdg_, Iwdg::RLR, 200);           // still on its way: ignored
  EXPECT_EQ(rd(iwdg_, Iwdg::RLR), 100u);
  run_for(sim::cycles_to_picos_ceil(5, 32'000) - 1);
  EXPECT_EQ(rd(iwdg_, Iwdg::SR), 2u);
  run_for(1);
  EXPECT_EQ(rd(iwdg_, Iwdg::SR), 0u);
  key(Iwdg::kReloadKey);  // any other key locks again
  wr(iwdg_, Iwdg::RLR, 300);
  EXPECT_EQ(rd(iwdg_, Iwdg::RLR), 100u);
}

TEST_F(IwdgTest, RefreshAboveTheWindowResets) {
  start(0, 999);  // 125 ms
  key(Iwdg::kUnlockKey);
  wr(iwdg_, Iwdg::WINR, 500);  // its arrival reloads the counter
  run_for(picos_from_ms(1));
  run_for(picos_from_us(125) * 400);  // counter near 1000 - 408: above 500
  key(Iwdg::kReloadKey);
  ASSERT_EQ(resets_seen_.size(), 1u);
  resets_seen_.clear();
  iwdg_.reset();
  start(0, 999);
  key(Iwdg::kUnlockKey);
  wr(iwdg_, Iwdg::WINR, 500);
  run_for(picos_from_us(125) * 600);  // below the window now
  key(Iwdg::kReloadKey);
  EXPECT_TRUE(resets_seen_.empty());
}

class WwdgTest : public WatchdogTest {
 protected:
  Wwdg wwdg_{context_};
  bool irq_ = false;
  void SetUp() override {
    WatchdogTest::SetUp();
    wwdg_.irq().connect([this](const bool& level) { irq_ = level; });
  }
  // PCLK 16 MHz, WDGTB 0: one count every 4096 / 16 MHz = 256 us.
  static constexpr Picos kCount = picos_from_us(256);
};

TEST_F(WwdgTest, CountsDownSetsEwifAt40AndResetsAt3F) {
  wr(wwdg_, Wwdg::CFR, 1u << 9 | 0x7F);  // EWI, window off
  wr(wwdg_, Wwdg::CR, 0x80 | 0x7F);      // WDGA, T = 0x7F
  const Picos t0 = now();
  run_until(t0 + 10 * kCount);
  EXPECT_EQ(rd(wwdg_, Wwdg::CR), 0x80u | (0x7F - 10));
  run_until(t0 + 63 * kCount - 1);
  EXPECT_EQ(rd(wwdg_, Wwdg::SR), 0u);
  run_until(t0 + 63 * kCount);
  EXPECT_EQ(rd(wwdg_, Wwdg::SR), 1u);  // EWIF at T = 0x40
  EXPECT_TRUE(irq_);
  wr(wwdg_, Wwdg::SR, 0);
  EXPECT_FALSE(irq_);
  EXPECT_TRUE(resets_seen_.empty());
  run_until(t0 + 64 * kCount);
  ASSERT_EQ(resets_seen_.size(), 1u);
  EXPECT_EQ(resets_seen_[0], std::make_pair(t0 + 64 * kCount, ResetCause::kWindowWatchdog));
}

TEST_F(WwdgTest, WdgtbSlowsTheCountAndRefreshesKeepItAlive) {
  wr(wwdg_, Wwdg::CFR, 3u << 11 | 0x7F);  // /8: 2.048 ms a count
  wr(wwdg_, Wwdg::CR, 0xFF);
  for (int i = 0; i < 20; ++i) {
    run_for(8 * kCount * 60);
    wr(wwdg_, Wwdg::CR, 0xFF);
  }
  EXPECT_TRUE(resets_seen_.empty());
  run_for(8 * kCount * 64);
  EXPECT_EQ(resets_seen_.size(), 1u);
}

TEST_F(WwdgTest, RefreshTooEarlyAndT6ClearReset) {
  wr(wwdg_, Wwdg::CFR, 0x50);  // window: refresh only at T <= 0x50
  wr(wwdg_, Wwdg::CR, 0xFF);
  run_for(10 * kCount);  // T = 0x75, above the window
  wr(wwdg_, Wwdg::CR, 0xFF);
  ASSERT_EQ(resets_seen_.size(), 1u);
  wwdg_.reset();
  resets_seen_.clear();
  wr(wwdg_, Wwdg::CR, 0xFF);
  run_for(0x30 * kCount);  // T = 0x4F, inside the window
  wr(wwdg_, Wwdg::CR, 0xFF);
  EXPECT_TRUE(resets_seen_.empty());
  wr(wwdg_, Wwdg::CR, 0x80 | 0x3F);  // T6 clear
  EXPECT_EQ(resets_seen_.size(), 1u);
}

}  // namespace
}  // namespace periph_test
