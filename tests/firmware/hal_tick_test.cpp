// Guards the HAL tick on TIM6: its timing at 16 and 64 MHz, its interrupt priority before and
// after the clock set-up, the callback's filter on the timer, and suspend/resume.
#include <gtest/gtest.h>

#include <utility>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

constexpr unsigned kTim6Irq = 17;

class HalTick : public HalBoard {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(boot_to("main")); }

  std::uint32_t tim6(std::uint32_t offset) { return r32(tim::kTim6 + offset); }

  // Ticks per simulated second over a HAL_Delay of one second.
  double measured_tick_rate() {
    const std::uint32_t ticks_before = var("uwTick");
    const sim::Picos before = board_.now();
    call("HAL_Delay", {1000}, sim::picos_from_s(2));
    const double seconds = double(board_.now() - before) / 1e12;
    return double(var("uwTick") - ticks_before) / seconds;
  }
};

TEST_F(HalTick, HalInitStartsTheTickAtTheLowestPriority) {
  EXPECT_EQ(call("HAL_Init"), 0u);
  EXPECT_EQ(var("uwTick"), 1u) << "the forced update event gives the first tick at once";
  EXPECT_EQ(tim6(tim::kPSC), 15u);
  EXPECT_EQ(tim6(tim::kARR), 999u);
  EXPECT_EQ(tim6(tim::kCR1) & 1u, 1u) << "CEN";
  EXPECT_EQ(tim6(tim::kDIER) & 1u, 1u) << "UIE";
  EXPECT_EQ(irq_priority_byte(board_, kTim6Irq), 0xC0u);
  EXPECT_EQ(r32(nvic::kISER), 1u << kTim6Irq);
  EXPECT_EQ(var("uwTickPrio"), 4u);
}

TEST_F(HalTick, ClockSetUpRetimesTheTickAndLeavesItAtPriorityZero) {
  call("HAL_Init");
  call("SystemClock_Config");
  EXPECT_EQ(tim6(tim::kPSC), 63u);
  EXPECT_EQ(tim6(tim::kARR), 999u);
  EXPECT_EQ(irq_priority_byte(board_, kTim6Irq), 0x00u) << "uwTickPrio 4 stored in two bits";
  EXPECT_EQ(var("uwTickPrio"), 4u) << "the tick source never records its priority";
  EXPECT_EQ(tim6(tim::kCR1) & 1u, 1u);
  EXPECT_EQ(tim6(tim::kDIER) & 1u, 1u);
}

TEST_F(HalTick, ThousandTicksPerSecondAtBothClocks) {
  call("HAL_Init");
  EXPECT_NEAR(measured_tick_rate(), 1000.0, 1.5) << "16 MHz";
  call("SystemClock_Config");
  EXPECT_NEAR(measured_tick_rate(), 1000.0, 1.5) << "64 MHz";
}

TEST_F(HalTick, TickPriorityKeepsItsLowTwoBitsAndIsNotRecorded) {
  call("HAL_Init");
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {3, 0xC0}, {4, 0x00}, {5, 0x40}, {6, 0x80}};
  for (const auto& [priority, byte] : cases) {
    SCOPED_TRACE(priority);
    EXPECT_EQ(call("HAL_InitTick", {priority}), 0u);
    EXPECT_EQ(irq_priority_byte(board_, kTim6Irq), byte);
    EXPECT_EQ(var("uwTickPrio"), 4u);
  }
}

TEST_F(HalTick, DelaysSpanTheTickWrap) {
  call("HAL_Init");
  w32(address("uwTick"), 0xFFFF'FFF0u);
  const sim::Picos before = board_.now();
  call("HAL_Delay", {32});
  const double ms = double(board_.now() - before) / 1e9;
  EXPECT_GE(ms, 32.0);
  EXPECT_LE(ms, 34.0);
  EXPECT_LT(var("uwTick"), 0x100u) << "wrapped through zero";
}

TEST_F(HalTick, OnlyTim6UpdatesCountAsTicks) {
  // Before HAL_Init nothing else moves uwTick. The handle needs only its Instance word.
  const std::uint32_t handle = address("htim1");
  struct Case {
    std::uint32_t instance;
    std::uint32_t ticks;
  };
  const Case cases[] = {{tim::kTim1, 0}, {tim::kTim3, 0}, {tim::kTim7, 0}, {tim::kTim6, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    w32(address("uwTick"), 0);
    w32(handle, c.instance);
    call("HAL_TIM_PeriodElapsedCallback", {handle});
    EXPECT_EQ(var("uwTick"), c.ticks);
  }
}

TEST_F(HalTick, SuspendAndResumeGateOnlyTheInterrupt) {
  call("HAL_Init");
  call("HAL_SuspendTick");
  EXPECT_EQ(tim6(tim::kDIER) & 1u, 0u) << "UIE off";
  EXPECT_EQ(tim6(tim::kCR1) & 1u, 1u) << "the counter keeps running";
  EXPECT_EQ(r32(nvic::kISER), 1u << kTim6Irq) << "the NVIC line stays enabled";
  const std::uint32_t ticks = var("uwTick");
  call("hal_probe_spin", {20'000});  // several milliseconds at 16 MHz
  EXPECT_EQ(var("uwTick"), ticks);
  EXPECT_EQ(tim6(tim::kSR) & 1u, 1u) << "updates went on and left UIF set";

  call("HAL_ResumeTick");
  EXPECT_EQ(tim6(tim::kDIER) & 1u, 1u);
  EXPECT_EQ(var("uwTick"), ticks + 1) << "the suspended stretch counts as one tick";
  call("HAL_Delay", {3});
  EXPECT_GE(var("uwTick"), ticks + 4);
}

TEST(HalTickImage, ImageLeavesOutTheTickFunctionsNothingCalls) {
  const sim::ElfImage image = sim::load_elf_file(firmware_file("nivara.elf"));
  EXPECT_TRUE(image.find("HAL_InitTick").has_value());
  EXPECT_TRUE(image.find("htim6").has_value());
  EXPECT_FALSE(image.find("HAL_SuspendTick").has_value());
  EXPECT_FALSE(image.find("HAL_ResumeTick").has_value());
}

}  // namespace
