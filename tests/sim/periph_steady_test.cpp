// Guards the models' answers to fast-forward (Device::steady) where a wrong "steady" would make a
// skipped pass differ from a run one: the ADC's preserved DR after an input change, CCR1 writes
// without preload, counters, the popping RDR and SysTick's COUNTFLAG.
#include "periph_fixture.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/periph/adc.hpp"
#include "sim/periph/signal.hpp"
#include "sim/periph/tim.hpp"
#include "sim/periph/usart.hpp"
#include "sim/sys/systick.hpp"

namespace periph_test {
namespace {

using sim::Adc;
using Tim1 = sim::Tim;
using sim::Usart;

class SteadyTest : public PeriphFixture {
 protected:
  void SetUp() override { set_all_clocks(64'000'000); }
  bool read_steady(sim::Device& d, std::uint32_t offset) {
    rd(d, offset);
    return bus_.steady(base_of(d) + offset, 4, false);
  }
  bool write_steady(sim::Device& d, std::uint32_t offset, std::uint32_t value) {
    wr(d, offset, value);
    return bus_.steady(base_of(d) + offset, 4, true);
  }
};

constexpr std::uint32_t kAden = 1, kAdstart = 4, kAdvregen = 1u << 28, kCont = 1u << 13;
constexpr std::uint32_t kEocie = 4;
constexpr Picos kConversion = sim::cycles_to_picos(14, 32'000'000);  // PCLK/2, 1.5 + 12.5

class AdcSteady : public SteadyTest {
 protected:
  Adc adc_{context_};
  sim::Signal<double> pa1_{1.0};
  void start(std::uint32_t cfgr1 = kCont, std::uint32_t ier = 0) {
    adc_.kernel_clock().connect(kernel_clock_);
    adc_.connect_input(1, pa1_);
    wr(adc_, Adc::CR, kAdvregen);
    wr(adc_, Adc::CFGR2, 1u << 30);
    wr(adc_, Adc::CFGR1, cfgr1);
    wr(adc_, Adc::CHSELR, 1u << 1);
    run_for(sim::cycles_to_picos(Adc::kConfigClocks, 32'000'000));
    wr(adc_, Adc::IER, ier);
    wr(adc_, Adc::CR, kAdvregen | kAden);
    run_for(sim::cycles_to_picos(Adc::kReadyClocks, 32'000'000));
    wr(adc_, Adc::CR, kAdvregen | kAden | kAdstart);
  }
};

TEST_F(AdcSteady, DrIsSteadyOnlyOnceItHoldsWhatTheInputGives) {
  start();
  EXPECT_TRUE(read_steady(adc_, Adc::CFGR1));
  EXPECT_FALSE(read_steady(adc_, Adc::DR)) << "no conversion yet: OVR, EOS not set";
  run_for(5 * kConversion);
  EXPECT_TRUE(read_steady(adc_, Adc::DR));
  EXPECT_FALSE(read_steady(adc_, Adc::ISR)) << "EOC follows the running sequence";

  // With OVRMOD 0 the first conversion after the last read stays in DR: the read after an input
  // change still gives the old code, so it proves nothing.
  run_for(kConversion / 2);
  pa1_.set(2.0);
  run_for(5 * kConversion);
  EXPECT_EQ(rd(adc_, Adc::DR), 1241u);
  EXPECT_FALSE(bus_.steady(base_of(adc_) + Adc::DR, 4, false));
  run_for(2 * kConversion);
  EXPECT_EQ(rd(adc_, Adc::DR), 2482u);
  EXPECT_TRUE(bus_.steady(base_of(adc_) + Adc::DR, 4, false));
}

TEST_F(AdcSteady, DrIsNotSteadyWithAnInterruptOrASingleSequence) {
  start(kCont, kEocie);
  run_for(5 * kConversion);
  EXPECT_FALSE(read_steady(adc_, Adc::DR));
  adc_.reset();
  start(0);
  run_for(5 * kConversion);
  EXPECT_FALSE(read_steady(adc_, Adc::DR)) << "the read takes EOC of the one conversion";
  EXPECT_TRUE(read_steady(adc_, Adc::DR)) << "sequence over, EOC already clear";
  EXPECT_TRUE(read_steady(adc_, Adc::ISR));
}

TEST_F(SteadyTest, Tim1Ccr1WriteIsSteadyOnlyThroughPreloadAndUnchanged) {
  Tim1 tim{sim::Tim::kAdvanced, "TIM1", context_};
  wr(tim, Tim1::CCMR1, 0x60);  // PWM mode 1, no preload
  EXPECT_FALSE(write_steady(tim, Tim1::CCR1, 40));
  EXPECT_FALSE(write_steady(tim, Tim1::CCR1, 40));
  wr(tim, Tim1::CCMR1, 0x68);  // OC1PE
  EXPECT_FALSE(write_steady(tim, Tim1::CCR1, 41)) << "changed the preload value";
  EXPECT_TRUE(write_steady(tim, Tim1::CCR1, 41));
  EXPECT_FALSE(write_steady(tim, Tim1::ARR, 99));
  EXPECT_FALSE(write_steady(tim, Tim1::ARR, 99)) << "ARR is not declared";
  wr(tim, Tim1::CR1, 1);
  EXPECT_FALSE(read_steady(tim, Tim1::CNT));
  EXPECT_TRUE(read_steady(tim, Tim1::SR));
}

TEST_F(SteadyTest, UsartIsrIsAPureReadAndRdrIsNot) {
  Usart usart{"USART2", context_};
  usart.kernel_clock().connect(kernel_clock_);
  EXPECT_TRUE(read_steady(usart, Usart::ISR));
  EXPECT_TRUE(read_steady(usart, Usart::CR1));
  EXPECT_FALSE(read_steady(usart, Usart::RDR));
  EXPECT_FALSE(write_steady(usart, Usart::TDR, 'x'));
}

TEST_F(SteadyTest, SysTickCsrIsSteadyOnceCountflagIsClearAndCvrNever) {
  sim::ExceptionState exceptions;
  sim::SysTick systick(scheduler_, clocks_, exceptions, diagnostics_);
  wr(systick, 0x4, 99);  // RVR
  wr(systick, 0x0, 5);   // ENABLE, CLKSOURCE = HCLK
  run_for(sim::cycles_to_picos(250, 64'000'000));
  EXPECT_FALSE(read_steady(systick, 0x0)) << "this read took COUNTFLAG";
  EXPECT_TRUE(read_steady(systick, 0x0));
  EXPECT_FALSE(read_steady(systick, 0x8));
  EXPECT_TRUE(read_steady(systick, 0x4));
}

}  // namespace
}  // namespace periph_test
