// Guards the peripheral set-up of the start-up: the bus clocks switched on (exactly these, in this
// order), the pin map, the interrupt lines and priorities, and the TIM1, USART2 and ADC1 settings
// before and after their start calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal_support.hpp"

namespace {
using namespace hal_test;

class HalSetup : public HalBoard {};

TEST_F(HalSetup, SwitchesOnExactlyTheNeededBusClocksInOrder) {
  struct Enable {
    std::uint32_t reg;
    std::uint32_t bit;
    const char* name;
  };
  const std::vector<Enable> known = {
      {rcc::kAPBENR1, 0x10, "TIM6"},      {rcc::kAPBENR2, 0x1, "SYSCFG"},
      {rcc::kAPBENR1, 0x10000000, "PWR"}, {rcc::kIOPENR, 0x4, "GPIOC"},
      {rcc::kIOPENR, 0x20, "GPIOF"},      {rcc::kIOPENR, 0x1, "GPIOA"},
      {rcc::kAPBENR2, 0x100000, "ADC"},   {rcc::kAPBENR2, 0x800, "TIM1"},
      {rcc::kAPBENR1, 0x20000, "USART2"},
  };
  ASSERT_NO_FATAL_FAILURE(boot_to("main"));
  const std::uint32_t regs[] = {rcc::kIOPENR, rcc::kAPBENR1, rcc::kAPBENR2};
  std::uint32_t seen[3] = {r32(regs[0]), r32(regs[1]), r32(regs[2])};
  EXPECT_EQ(seen[0] | seen[1] | seen[2], 0u) << "nothing is on before main";
  std::vector<std::string> order;
  const std::uint32_t done = address("HAL_TIM_PWM_Start") & ~1u;
  const auto stop = run_watching(
      [&] {
        for (unsigned i = 0; i < 3; ++i) {
          const std::uint32_t now = r32(regs[i]);
          for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
            if ((now & bit) == 0 || (seen[i] & bit) != 0) continue;
            std::string name = "unexpected bit " + std::to_string(bit);
            for (const Enable& e : known) {
              if (e.reg == regs[i] && e.bit == bit) name = e.name;
            }
            order.push_back(name);
          }
          seen[i] = now;
        }
        return pc() == done;
      },
      sim::picos_from_ms(50));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
  std::vector<std::string> expected;
  for (const Enable& e : known) expected.push_back(e.name);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(r32(rcc::kIOPENR), 0x25u);
  EXPECT_EQ(r32(rcc::kAPBENR1), 0x1002'0010u);
  EXPECT_EQ(r32(rcc::kAPBENR2), 0x0010'0801u);
}

TEST_F(HalSetup, NothingTheChipWouldObjectToOnTheWay) {
  // No protected-field write, no access to an unclocked block, no reserved value, no clock too
  // fast for its wait states: the simulator's models report each of these.
  board_.diagnostics().clear();
  ASSERT_NO_FATAL_FAILURE(boot_through_setup());
  board_.run_for(sim::picos_from_us(50));
  for (const std::string& message : board_.diagnostics().messages()) ADD_FAILURE() << message;
}

TEST_F(HalSetup, PinMap) {
  ASSERT_NO_FATAL_FAILURE(boot_through_setup());
  struct PinCase {
    const char* name;
    std::uint32_t port;
    unsigned pin;
    std::uint32_t mode, pull, speed, af, open_drain;
  };
  // PF0, PA13 and PA14 keep their reset configuration (PA13/PA14: SWD).
  const PinCase pins[] = {
      {"PA1 ADC1_IN1", gpio::kA, 1, 3, 0, 0, 0, 0},  {"PA2 USART2_TX", gpio::kA, 2, 2, 1, 0, 1, 0},
      {"PA3 USART2_RX", gpio::kA, 3, 2, 1, 0, 1, 0}, {"PA5 LD4", gpio::kA, 5, 1, 0, 2, 0, 0},
      {"PA8 TIM1_CH1", gpio::kA, 8, 2, 0, 0, 2, 0},  {"PA13 SWDIO", gpio::kA, 13, 2, 1, 3, 0, 0},
      {"PA14 SWCLK", gpio::kA, 14, 2, 2, 0, 0, 0},   {"PC13 B1", gpio::kC, 13, 0, 0, 0, 0, 0},
      {"PF0", gpio::kF, 0, 3, 0, 0, 0, 0},
  };
  for (const PinCase& p : pins) {
    SCOPED_TRACE(p.name);
    const unsigned two = 2 * p.pin;
    EXPECT_EQ(field(r32(p.port + gpio::kMODER), two, 2), p.mode) << "mode";
    EXPECT_EQ(field(r32(p.port + gpio::kPUPDR), two, 2), p.pull) << "pull";
    EXPECT_EQ(field(r32(p.port + gpio::kOSPEEDR), two, 2), p.speed) << "speed";
    EXPECT_EQ(field(r32(p.port + gpio::kOTYPER), p.pin, 1), p.open_drain) << "type";
    const std::uint32_t afr = r32(p.port + (p.pin < 8 ? gpio::kAFRL : gpio::kAFRH));
    EXPECT_EQ(field(afr, 4 * (p.pin % 8), 4), p.af) << "alternate function";
  }
  // PC13 drives EXTI line 13, falling edge only, interrupt unmasked.
  EXPECT_EQ(field(r32(exti::kEXTICR4), 8, 8), 2u) << "line 13 routed to port C";
  EXPECT_EQ(field(r32(exti::kFTSR1), 13, 1), 1u);
  EXPECT_EQ(field(r32(exti::kRTSR1), 13, 1), 0u);
  EXPECT_EQ(field(r32(exti::kIMR1), 13, 1), 1u);
  EXPECT_EQ(field(r32(exti::kEMR1), 13, 1), 0u);
  EXPECT_EQ(r32(syscfg::kCFGR1) & 0x600u, 0x600u) << "both UCPD dead-battery strobes";
}

TEST_F(HalSetup, LedPinIsLowFromTheMomentItDrives) {
  ASSERT_NO_FATAL_FAILURE(boot_to("main"));
  int odr_when_output = -1;
  const auto stop = run_watching(
      [&] {
        if ((r32(rcc::kIOPENR) & 1u) == 0) return false;
        if (field(r32(gpio::kA + gpio::kMODER), 10, 2) == 1) {
          odr_when_output = int(field(r32(gpio::kA + gpio::kODR), 5, 1));
          return true;
        }
        return false;
      },
      sim::picos_from_ms(50));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
  EXPECT_EQ(odr_when_output, 0);
  ASSERT_NO_FATAL_FAILURE(boot_through_setup());
  for (const sim::PinChange& change : board_.pin_changes(sim::Pin{'A', 5})) {
    EXPECT_FALSE(change.level) << "PA5 went high during the set-up";
  }
  EXPECT_FALSE(board_.led_on());
}

TEST_F(HalSetup, InterruptLinesAndPriorities) {
  ASSERT_NO_FATAL_FAILURE(boot_through_setup());
  EXPECT_EQ(r32(nvic::kISER), (1u << 7) | (1u << 17)) << "only EXTI4_15 and TIM6";
  EXPECT_EQ(irq_priority_byte(board_, 7), 0xC0u) << "EXTI4_15";
  for (unsigned irq = 0; irq < 32; ++irq) {
    if (irq == 7) continue;
    EXPECT_EQ(irq_priority_byte(board_, irq), 0u) << "IRQ " << irq;
  }
  EXPECT_EQ(field(r32(nvic::kSHPR3), 16, 8), 0xC0u) << "PendSV";
}

TEST_F(HalSetup, Tim1IsAStoppedPwmChannelUntilItsStartCall) {
  // PA8 turns into TIM1's output only at the end of the TIM1 set-up.
  ASSERT_NO_FATAL_FAILURE(boot_to("main"));
  std::uint32_t ccmr1 = 0, bdtr = 0, ccer = 0xFFFF'FFFF;
  const auto stop = run_watching(
      [&] {
        if ((r32(rcc::kIOPENR) & 1u) == 0) return false;
        if (field(r32(gpio::kA + gpio::kMODER), 16, 2) != 2) return false;
        ccmr1 = r32(tim::kTim1 + tim::kCCMR1);
        bdtr = r32(tim::kTim1 + tim::kBDTR);
        ccer = r32(tim::kTim1 + tim::kCCER);
        return true;
      },
      sim::picos_from_ms(50));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
  EXPECT_EQ(ccmr1, 0x68u) << "channel 1 already PWM mode 1 with preload when PA8 joins";
  EXPECT_EQ(bdtr, 0x0200'2000u) << "break and dead time already written";
  EXPECT_EQ(ccer, 0u) << "output still off";

  ASSERT_NO_FATAL_FAILURE(boot_to("HAL_TIM_PWM_Start"));
  const std::uint32_t t = tim::kTim1;
  EXPECT_EQ(r32(t + tim::kPSC), 6399u);
  EXPECT_EQ(r32(t + tim::kARR), 99u);
  EXPECT_EQ(r32(t + tim::kRCR), 0u);
  EXPECT_EQ(r32(t + tim::kCR1), 0u) << "up-counting, no division, ARR not buffered, stopped";
  EXPECT_EQ(r32(t + tim::kCR2), 0u) << "trigger outputs reset, idle states low";
  EXPECT_EQ(r32(t + tim::kSMCR), 0u);
  EXPECT_EQ(r32(t + tim::kCCMR1), 0x68u);
  EXPECT_EQ(r32(t + tim::kCCR1), 0u);
  EXPECT_EQ(r32(t + tim::kCCER), 0u);
  EXPECT_EQ(r32(t + tim::kBDTR), 0x0200'2000u) << "MOE off until the start call";

  ASSERT_NO_FATAL_FAILURE(boot_through_setup());
  EXPECT_EQ(r32(t + tim::kCCER) & 1u, 1u) << "CC1E";
  EXPECT_EQ(r32(t + tim::kBDTR) & 0x8000u, 0x8000u) << "MOE";
  EXPECT_EQ(r32(t + tim::kCR1) & 1u, 1u) << "CEN";
  EXPECT_EQ(r32(t + tim::kCCR1), 0u);
}

TEST_F(HalSetup, Usart2Is115200EightNOneWithoutFifo) {
  const std::uint32_t u = usart::kUsart2;
  // After the enable in HAL_UART_Init, each of the two threshold calls and the FIFO switch-off
  // briefly disables the USART to write its setting.
  ASSERT_NO_FATAL_FAILURE(boot_to("HAL_UART_Init"));
  const std::uint32_t done = address("HAL_TIM_PWM_Start") & ~1u;
  bool was_enabled = false;
  unsigned disables_after_enable = 0;
  const auto stop = run_watching(
      [&] {
        const bool clocked = (r32(rcc::kAPBENR1) & 0x2'0000u) != 0;
        const bool enabled = clocked && (r32(u + usart::kCR1) & 1u) != 0;
        if (was_enabled && !enabled) ++disables_after_enable;
        was_enabled = enabled;
        return pc() == done;
      },
      sim::picos_from_ms(50));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
  EXPECT_EQ(disables_after_enable, 3u);

  EXPECT_EQ(r32(u + usart::kBRR), 556u);
  EXPECT_EQ(r32(u + usart::kCR1), 0xDu) << "UE, RE, TE; 8 bits, no parity, x16, FIFO off";
  EXPECT_EQ(r32(u + usart::kCR2), 0u) << "1 stop bit";
  EXPECT_EQ(r32(u + usart::kCR3), 0u) << "thresholds 1/8, no flow control";
  EXPECT_EQ(r32(u + usart::kPRESC), 0u);
  // The FIFO calls toggle UE; the enables are acknowledged again one bit time later.
  board_.run_for(sim::picos_from_us(20));
  EXPECT_EQ(r32(u + usart::kISR) & 0x0060'0000u, 0x0060'0000u) << "TEACK and REACK";
}

TEST_F(HalSetup, Adc1IsConfiguredDisabledThenConvertsContinuously) {
  ASSERT_NO_FATAL_FAILURE(boot_to("HAL_TIM_PWM_Start"));
  EXPECT_EQ(r32(adc::kCR), 0x1000'0000u) << "regulator on, disabled";
  EXPECT_EQ(r32(adc::kCFGR1), 0x2000u) << "12-bit, right, continuous, software start, keep DR";
  EXPECT_EQ(r32(adc::kCFGR2), 0x4000'0000u) << "PCLK/2, no oversampling";
  EXPECT_EQ(r32(adc::kSMPR), 0u) << "1.5 cycles, channel 1 on setting 1";
  EXPECT_EQ(r32(adc::kCHSELR), 0x2u) << "channel 1 only";

  ASSERT_NO_FATAL_FAILURE(boot_through_setup());
  EXPECT_EQ(r32(adc::kCR) & 0x5u, 0x5u) << "ADEN and ADSTART";
  // A conversion takes 14 ADC clocks at 32 MHz; look before anything reads the results.
  board_.run_for(sim::picos_from_us(5));
  EXPECT_EQ(r32(adc::kCR) & 0x4u, 0x4u) << "continuous: ADSTART stays set";
  EXPECT_NE(r32(adc::kISR) & 0x14u, 0u) << "conversions ended (EOC, or OVR as nobody reads)";
}

}  // namespace
