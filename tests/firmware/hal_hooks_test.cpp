// Guards the low-level hooks: each acts on its own instance only (clock, then port clock, then
// pins), and runs at a handle's first init only.
#include <gtest/gtest.h>

#include <vector>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

constexpr std::uint32_t kAdc1 = adc::kBase;

class HalHooks : public HalBoard {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(boot_to("main")); }
  // A handle in RAM whose Instance (its first word) names `instance`; the rest stays zero.
  std::uint32_t handle(std::string_view name, std::uint32_t instance) {
    const std::uint32_t at = address(name);
    w32(at, instance);
    return at;
  }
  std::uint32_t enables() { return r32(rcc::kIOPENR) | r32(rcc::kAPBENR1) | r32(rcc::kAPBENR2); }
};

TEST_F(HalHooks, HookForAnotherInstanceChangesNothing) {
  struct Case {
    const char* hook;
    const char* handle;
    std::uint32_t other;
  };
  const Case cases[] = {
      {"HAL_ADC_MspInit", "hadc1", 0x4001'2800},
      {"HAL_TIM_PWM_MspInit", "htim1", tim::kTim3},
      {"HAL_TIM_MspPostInit", "htim1", tim::kTim3},
      {"HAL_UART_MspInit", "huart2", usart::kUsart1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    call(c.hook, {handle(c.handle, c.other)});
    EXPECT_EQ(enables(), 0u);
  }
}

TEST_F(HalHooks, EachHookSetsUpItsOwnInstance) {
  call("HAL_ADC_MspInit", {handle("hadc1", kAdc1)});
  EXPECT_EQ(r32(rcc::kAPBENR2), 0x10'0000u) << "ADC";
  EXPECT_EQ(r32(rcc::kIOPENR), 0x1u) << "GPIOA";
  EXPECT_EQ(field(r32(gpio::kA + gpio::kMODER), 2, 2), 3u) << "PA1 analog";

  call("HAL_TIM_PWM_MspInit", {handle("htim1", tim::kTim1)});
  EXPECT_EQ(r32(rcc::kAPBENR2), 0x10'0800u) << "TIM1";
  EXPECT_EQ(field(r32(gpio::kA + gpio::kMODER), 16, 2), 3u) << "PA8 not yet routed";

  call("HAL_TIM_MspPostInit", {address("htim1")});
  EXPECT_EQ(field(r32(gpio::kA + gpio::kMODER), 16, 2), 2u) << "PA8 alternate function";
  EXPECT_EQ(field(r32(gpio::kA + gpio::kAFRH), 0, 4), 2u) << "AF2 TIM1_CH1";

  call("HAL_UART_MspInit", {handle("huart2", usart::kUsart2)});
  EXPECT_EQ(r32(rcc::kAPBENR1), 0x2'0000u) << "USART2";
  EXPECT_EQ(field(r32(gpio::kA + gpio::kMODER), 4, 4), 0xAu) << "PA2, PA3 alternate function";
  EXPECT_EQ(field(r32(gpio::kA + gpio::kAFRL), 8, 8), 0x11u) << "AF1 USART2";
  EXPECT_EQ(field(r32(gpio::kA + gpio::kPUPDR), 4, 4), 0x5u) << "pull-ups";
}

TEST_F(HalHooks, SecondInitOfAHandleDoesNotRunItsHookAgain) {
  call("HAL_Init");
  struct Case {
    const char* init;
    const char* handle;
    std::uint32_t instance;
    std::uint32_t enable_reg;
    std::uint32_t enable_bit;
  };
  const Case cases[] = {
      {"HAL_ADC_Init", "hadc1", kAdc1, rcc::kAPBENR2, 0x10'0000},
      {"HAL_TIM_PWM_Init", "htim1", tim::kTim1, rcc::kAPBENR2, 0x800},
      {"HAL_UART_Init", "huart2", usart::kUsart2, rcc::kAPBENR1, 0x2'0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init);
    const std::uint32_t h = handle(c.handle, c.instance);
    call(c.init, {h});
    ASSERT_NE(r32(c.enable_reg) & c.enable_bit, 0u) << "first init runs the hook";
    w32(c.enable_reg, r32(c.enable_reg) & ~c.enable_bit);
    call(c.init, {h});
    EXPECT_EQ(r32(c.enable_reg) & c.enable_bit, 0u) << "second init ran the hook again";
  }
}

class HalLock : public HalBoard {};

TEST_F(HalLock, LockedHandleMakesConfigurationCallsBusy) {
  ASSERT_NO_FATAL_FAILURE(boot_to("HAL_TIM_PWM_Start"));
  // Configuration records go to the heap, unused this early.
  const std::uint32_t record = (address("_end") + 7u) & ~7u;
  struct Case {
    const char* call;
    const char* handle;
    HandleField lock;
    std::vector<std::uint32_t> record;  // written at `record`, passed as the second argument
    std::uint32_t arg2;                 // third argument, or the second if there is no record
    std::uint32_t reg;
    std::uint32_t applied;  // `reg` once the call went through
  };
  const Case cases[] = {
      {"HAL_TIM_PWM_ConfigChannel",
       "htim1",
       HandleField::kTimLock,
       {0x70, 0, 0, 0, 0, 0, 0},
       0,
       tim::kTim1 + tim::kCCMR1,
       0x78},
      {"HAL_ADC_ConfigChannel",
       "hadc1",
       HandleField::kAdcLock,
       {0x0800'0004, 0, 0},
       0,
       adc::kCHSELR,
       0x6},
      {"HAL_UARTEx_SetTxFifoThreshold",
       "huart2",
       HandleField::kUartLock,
       {},
       0x2000'0000,
       usart::kUsart2 + usart::kCR3,
       0x2000'0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const std::uint32_t h = address(c.handle);
    for (std::size_t i = 0; i < c.record.size(); ++i) w32(record + 4 * i, c.record[i]);
    const std::uint32_t before = r32(c.reg);
    const auto invoke = [&] {
      return c.record.empty() ? call(c.call, {h, c.arg2}) : call(c.call, {h, record, c.arg2});
    };
    board_.write8(field_address(h, c.lock), 1);  // HAL_LOCKED
    EXPECT_EQ(invoke(), 2u) << "HAL_BUSY";
    EXPECT_EQ(r32(c.reg), before) << "nothing applied";
    board_.write8(field_address(h, c.lock), 0);
    EXPECT_EQ(invoke(), 0u);
    EXPECT_EQ(r32(c.reg), c.applied);
    EXPECT_EQ(board_.read8(field_address(h, c.lock)), 0u) << "unlocked again";
  }
}

}  // namespace
