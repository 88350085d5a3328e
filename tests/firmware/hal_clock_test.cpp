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

// HAL_RCCEx_PeriphCLKConfig on its own: each selection writes only its own CCIPR field, the PLL
// codes of I2S1 and ADC switch the PLL's P output on, and RTC is refused before any write.
TEST_F(HalClock, PeriphClockConfigWritesOnlyTheSelectedFields) {
  struct Case {
    const char* what;
    std::uint32_t which, value_offset, value;  // RCC_PeriphCLKInitTypeDef byte offset
    std::uint32_t status, field_mask, field_value, pllpen;
  };
  const Case cases[] = {
      {"USART1 HSI16", 0x1u, 4, 0x2u, 0, 0x3u, 0x2u, 0},
      {"USART2 PCLK", 0x2u, 8, 0x0u, 0, 0xCu, 0x0u, 0},
      {"I2C1 HSI16", 0x20u, 12, 0x2000u, 0, 0x3000u, 0x2000u, 0},
      {"I2S1 PLL", 0x800u, 16, 0x4000u, 0, 0xC000u, 0x4000u, 1},
      {"I2S1 SYSCLK", 0x800u, 16, 0x0u, 0, 0xC000u, 0x0u, 0},
      {"ADC PLLP", 0x4000u, 20, 0x4000'0000u, 0, 0xC000'0000u, 0x4000'0000u, 1},
      {"ADC HSI16", 0x4000u, 20, 0x8000'0000u, 0, 0xC000'0000u, 0x8000'0000u, 0},
      {"value outside the field", 0x2u, 8, 0xFFFF'FFF7u, 0, 0xCu, 0x4u, 0},
      {"nothing selected", 0x0u, 4, 0x3u, 0, 0x0u, 0x0u, 0},
      {"RTC refused", 0x2'0002u, 8, 0x0u, 1, 0x0u, 0x0u, 0},
  };
  // The kernel heap is idle until the kernel starts: room for the init record.
  const std::uint32_t init = address("kernel_heap");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t offset = 0; offset < 28; offset += 4) w32(init + offset, 0);
    w32(init, c.which);
    w32(init + c.value_offset, c.value);
    w32(rcc::kCCIPR, 0x5555'5555u);  // every writable 2-bit field at code 1
    const std::uint32_t before = r32(rcc::kCCIPR);
    w32(rcc::kPLLCFGR, r32(rcc::kPLLCFGR) & ~(1u << 16));
    EXPECT_EQ(call("HAL_RCCEx_PeriphCLKConfig", {init}), c.status);
    EXPECT_EQ(r32(rcc::kCCIPR), (before & ~c.field_mask) | c.field_value);
    EXPECT_EQ(field(r32(rcc::kPLLCFGR), 16, 1), c.pllpen) << "PLLPEN";
  }
}

// HAL_RCC_ClockConfig switches only to a source whose ready flag is up: at reset only the HSI is.
TEST_F(HalClock, ClockSwitchRefusesASourceThatIsNotReady) {
  call("HAL_Init");
  struct Case {
    const char* what;
    std::uint32_t source, status;
  };
  const Case cases[] = {
      {"HSE", 1, 1}, {"PLL", 2, 1}, {"LSI", 3, 1}, {"LSE", 4, 1}, {"HSI", 0, 0},
  };
  const std::uint32_t init = address("kernel_heap");  // idle until the kernel starts
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w32(init, 0x1u);  // RCC_CLOCKTYPE_SYSCLK
    w32(init + 4, c.source);
    w32(init + 8, 0);
    w32(init + 12, 0);
    EXPECT_EQ(call("HAL_RCC_ClockConfig", {init, 0}), c.status);
    EXPECT_EQ(field(r32(rcc::kCFGR), 0, 3), 0u) << "SW stays HSI";
  }
}

}  // namespace
