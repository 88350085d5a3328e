// Guards the clock-tree set-up: the register state SystemClock_Config leaves, wait states raised
// before the switch to the PLL, the frequency queries, and the kernel-clock selections.
#include <gtest/gtest.h>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

constexpr std::uint32_t k64MHz = 64'000'000;

class HalClock : public HalBoard {
 protected:
  // main reached: .data and .bss are ready, nothing is set up yet.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(boot_to("main")); }
};

TEST_F(HalClock, SystemClockConfigLeavesTheStatedRegisters) {
  call("HAL_Init");
  call("SystemClock_Config");

  EXPECT_EQ(field(r32(pwr::kCR1), 9, 2), 1u) << "VOS range 1";
  const std::uint32_t cr = r32(rcc::kCR);
  EXPECT_EQ(field(cr, 8, 1), 1u) << "HSION";
  EXPECT_EQ(field(cr, 11, 3), 0u) << "HSIDIV /1";
  EXPECT_EQ(field(cr, 24, 1), 1u) << "PLLON";
  EXPECT_EQ(field(cr, 25, 1), 1u) << "PLLRDY";
  EXPECT_EQ(field(r32(rcc::kICSCR), 8, 7), 64u) << "HSITRIM";

  const std::uint32_t pll = r32(rcc::kPLLCFGR);
  EXPECT_EQ(field(pll, 0, 2), 2u) << "PLLSRC HSI";
  EXPECT_EQ(field(pll, 4, 3), 0u) << "PLLM /1";
  EXPECT_EQ(field(pll, 8, 7), 8u) << "PLLN";
  EXPECT_EQ(field(pll, 17, 5), 1u) << "PLLP /2";
  EXPECT_EQ(field(pll, 16, 1), 0u) << "PLLPEN stays off";
  EXPECT_EQ(field(pll, 24, 1), 0u) << "PLLQEN stays off";
  EXPECT_EQ(field(pll, 25, 3), 0u) << "PLLQ left at its reset value";
  EXPECT_EQ(field(pll, 29, 3), 1u) << "PLLR /2";
  EXPECT_EQ(field(pll, 28, 1), 1u) << "PLLREN";

  const std::uint32_t cfgr = r32(rcc::kCFGR);
  EXPECT_EQ(field(cfgr, 0, 3), 2u) << "SW PLL";
  EXPECT_EQ(field(cfgr, 3, 3), 2u) << "SWS PLL";
  EXPECT_EQ(field(cfgr, 8, 4), 0u) << "HPRE /1";
  EXPECT_EQ(field(cfgr, 12, 3), 0u) << "PPRE /1";

  const std::uint32_t acr = r32(flash::kACR);
  EXPECT_EQ(field(acr, 0, 3), 2u) << "LATENCY";
  EXPECT_EQ(field(acr, 8, 1), 1u) << "PRFTEN";
  EXPECT_EQ(field(acr, 9, 1), 1u) << "ICEN left as at reset";

  const std::uint32_t ccipr = r32(rcc::kCCIPR);
  EXPECT_EQ(field(ccipr, 2, 2), 0u) << "USART2SEL PCLK";
  EXPECT_EQ(field(ccipr, 30, 2), 0u) << "ADCSEL SYSCLK";
}

TEST_F(HalClock, EveryFrequencyQueryGives64MHz) {
  call("HAL_Init");
  EXPECT_EQ(var("SystemCoreClock"), 16'000'000u);
  call("SystemClock_Config");
  EXPECT_EQ(var("SystemCoreClock"), k64MHz);
  EXPECT_EQ(call("HAL_RCC_GetSysClockFreq"), k64MHz);
  EXPECT_EQ(call("HAL_RCC_GetHCLKFreq"), k64MHz);
  EXPECT_EQ(call("HAL_RCC_GetPCLK1Freq"), k64MHz);
}

TEST_F(HalClock, WaitStatesAreInForceBeforeThePllDrivesTheCore) {
  call("HAL_Init");
  std::uint32_t latency_at_sw = 0xFF;
  std::uint32_t latency_at_sws = 0xFF;
  const auto stop = run_watching(
      [&] {
        const std::uint32_t cfgr = r32(rcc::kCFGR);
        if (latency_at_sw == 0xFF && field(cfgr, 0, 3) == 2) {
          latency_at_sw = field(r32(flash::kACR), 0, 3);
        }
        if (field(cfgr, 3, 3) == 2) {
          latency_at_sws = field(r32(flash::kACR), 0, 3);
          return true;
        }
        return false;
      },
      sim::picos_from_ms(20));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
  EXPECT_EQ(latency_at_sw, 2u) << "latency when SW selected the PLL";
  EXPECT_EQ(latency_at_sws, 2u) << "latency when SWS first reported the PLL";
}

TEST_F(HalClock, KernelClockSelectionsEndAtZeroWhateverTheyHeld) {
  call("HAL_Init");
  // USART1SEL SYSCLK (not selected by the set-up), USART2SEL LSE, ADCSEL HSI16.
  w32(rcc::kCCIPR, 0x1u | 0xCu | 0x8000'0000u);
  call("SystemClock_Config");
  const std::uint32_t ccipr = r32(rcc::kCCIPR);
  EXPECT_EQ(field(ccipr, 2, 2), 0u) << "USART2SEL";
  EXPECT_EQ(field(ccipr, 30, 2), 0u) << "ADCSEL";
  EXPECT_EQ(field(ccipr, 0, 2), 1u) << "USART1SEL is not the set-up's to change";
}

}  // namespace
