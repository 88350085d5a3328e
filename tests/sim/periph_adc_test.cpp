// Guards the ADC1 model: CCRDY, ADRDY and calibration timing (one tick before and at), conversion
// time of sampling + 12.5 ADC clocks, continuous conversion with the unread result preserved on an
// overrun (and overwritten with OVRMOD), single sequences, refused starts, input sampling, result
// formats, the EOC interrupt and the never-ready fault knob.
#include "periph_fixture.hpp"
#include "sim/periph/adc.hpp"

namespace periph_test {
namespace {

using sim::Adc;
constexpr std::uint32_t kAdrdy = 1, kEosmp = 2, kEoc = 4, kEos = 8, kOvr = 16, kCcrdy = 1u << 13;
constexpr std::uint32_t kAden = 1, kAdstart = 4, kAdvregen = 1u << 28, kAdcal = 1u << 31;
constexpr std::uint32_t kCont = 1u << 13, kOvrmod = 1u << 12;
// ADC clock: PCLK 64 MHz / 2 (CKMODE 01).
constexpr Picos adc_clocks(std::uint64_t n) {
  return sim::cycles_to_picos(n, 32'000'000);
}
constexpr Picos kConversion = adc_clocks(14);  // 1.5 sampling + 12.5

class AdcTest : public PeriphFixture {
 protected:
  Adc adc_{context_};
  sim::Signal<double> pa1_{0.0};
  void SetUp() override {
    adc_.kernel_clock().connect(kernel_clock_);
    set_all_clocks(64'000'000);
    adc_.connect_input(1, pa1_);
  }
  std::uint32_t isr() { return rd(adc_, Adc::ISR); }
  // The firmware's configuration: regulator on, CKMODE PCLK/2, 12-bit right, CONT, channel 1.
  void configure(std::uint32_t cfgr1 = kCont) {
    wr(adc_, Adc::CR, kAdvregen);
    wr(adc_, Adc::CFGR2, 1u << 30);
    wr(adc_, Adc::CFGR1, cfgr1);
    wr(adc_, Adc::SMPR, 0);
    wr(adc_, Adc::CHSELR, 1u << 1);
    run_for(adc_clocks(Adc::kConfigClocks));
    wr(adc_, Adc::ISR, kCcrdy);
  }
  void enable() {
    wr(adc_, Adc::CR, kAdvregen | kAden);
    run_for(adc_clocks(Adc::kReadyClocks));
    ASSERT_EQ(isr() & kAdrdy, kAdrdy);
  }
  Picos start() {
    wr(adc_, Adc::CR, kAdvregen | kAden | kAdstart);
    return now();
  }
};

TEST_F(AdcTest, ChannelConfigurationAndEnableTiming) {
  wr(adc_, Adc::CR, kAdvregen);
  wr(adc_, Adc::CFGR2, 1u << 30);
  wr(adc_, Adc::CHSELR, 1u << 1);
  const Picos t0 = now();
  run_until(t0 + adc_clocks(Adc::kConfigClocks) - 1);
  EXPECT_EQ(isr() & kCcrdy, 0u);
  run_until(t0 + adc_clocks(Adc::kConfigClocks));
  EXPECT_EQ(isr() & kCcrdy, kCcrdy);

  wr(adc_, Adc::CR, kAdvregen | kAden);
  const Picos t1 = now();
  run_until(t1 + adc_clocks(Adc::kReadyClocks) - 1);
  EXPECT_EQ(isr() & kAdrdy, 0u);
  run_until(t1 + adc_clocks(Adc::kReadyClocks));
  EXPECT_EQ(isr() & kAdrdy, kAdrdy);
  wr(adc_, Adc::ISR, kAdrdy);  // rc_w1
  EXPECT_EQ(isr() & kAdrdy, 0u);
}

TEST_F(AdcTest, CalibrationTakesItsClocksAndLeavesTheFactor) {
  wr(adc_, Adc::CR, kAdvregen);
  wr(adc_, Adc::CFGR2, 1u << 30);
  wr(adc_, Adc::CR, kAdvregen | kAdcal);
  const Picos t0 = now();
  run_until(t0 + adc_clocks(Adc::kCalibrationClocks) - 1);
  EXPECT_EQ(rd(adc_, Adc::CR) & kAdcal, kAdcal);
  run_until(t0 + adc_clocks(Adc::kCalibrationClocks));
  EXPECT_EQ(rd(adc_, Adc::CR) & kAdcal, 0u);
  EXPECT_EQ(isr() & (1u << 11), 1u << 11);
  EXPECT_EQ(rd(adc_, Adc::CALFACT), Adc::kCalibrationFactor);
  EXPECT_EQ(rd(adc_, Adc::DR), Adc::kCalibrationFactor);
}

TEST_F(AdcTest, ContinuousConversionKeepsTheUnreadResultOnOverrun) {
  configure();
  enable();
  pa1_.set(1.0);
  const Picos t0 = start();
  run_until(t0 + kConversion - 1);
  EXPECT_EQ(isr() & kEoc, 0u);
  EXPECT_EQ(isr() & kEosmp, kEosmp);  // sampling ended after 1.5 clocks
  run_until(t0 + kConversion);
  EXPECT_EQ(isr() & (kEoc | kEos), kEoc | kEos);
  pa1_.set(2.0);
  run_until(t0 + 2 * kConversion - 1);
  EXPECT_EQ(isr() & kOvr, 0u);
  run_until(t0 + 2 * kConversion);
  EXPECT_EQ(isr() & kOvr, kOvr);
  run_for(100 * kConversion);
  EXPECT_EQ(rd(adc_, Adc::DR), 1241u);  // round(1.0 / 3.3 * 4095): the first, unread result
  EXPECT_EQ(isr() & kEoc, 0u);          // reading DR cleared EOC
  EXPECT_EQ(rd(adc_, Adc::CR) & kAdstart, kAdstart);
  const Picos t1 = t0 + 102 * kConversion;
  run_until(t1 + kConversion);
  EXPECT_EQ(rd(adc_, Adc::DR), 2482u);  // the next conversion after the read
}

TEST_F(AdcTest, OvrmodOverwritesWithTheLatestResult) {
  configure(kCont | kOvrmod);
  enable();
  pa1_.set(1.0);
  const Picos t0 = start();
  run_until(t0 + 3 * kConversion);
  pa1_.set(3.3);
  run_until(t0 + 10 * kConversion);
  EXPECT_EQ(isr() & kOvr, kOvr);
  EXPECT_EQ(rd(adc_, Adc::DR), 4095u);
}

TEST_F(AdcTest, SingleSequenceEndsAndClearsAdstart) {
  configure(0);
  enable();
  pa1_.set(3.3 / 2);
  const Picos t0 = start();
  run_until(t0 + kConversion - 1);
  EXPECT_EQ(rd(adc_, Adc::CR) & kAdstart, kAdstart);
  run_until(t0 + kConversion);
  EXPECT_EQ(rd(adc_, Adc::CR) & kAdstart, 0u);
  run_for(10 * kConversion);
  EXPECT_EQ(isr() & kOvr, 0u);
  EXPECT_EQ(rd(adc_, Adc::DR), 2048u);
}

TEST_F(AdcTest, SamplingTimeAndTheSampledInstant) {
  configure();
  wr(adc_, Adc::SMPR, 7);  // 160.5 clocks of sampling: 173 per conversion
  enable();
  pa1_.set(0.5);
  const Picos t0 = start();
  run_until(t0 + adc_clocks(161));  // sampling has ended: a change now misses this conversion
  pa1_.set(3.0);
  run_until(t0 + adc_clocks(173) - 1);
  EXPECT_EQ(isr() & kEoc, 0u);
  run_until(t0 + adc_clocks(173));
  EXPECT_EQ(rd(adc_, Adc::DR), 620u);  // round(0.5 / 3.3 * 4095)
  run_until(t0 + adc_clocks(2 * 173));
  EXPECT_EQ(rd(adc_, Adc::DR), 3723u);
}

TEST_F(AdcTest, EosmpClearedBySoftwareRisesAgainAtTheNextSamplingEnd) {
  configure();
  wr(adc_, Adc::SMPR, 7);  // 160.5 + 12.5 = 173 clocks per conversion
  enable();
  const Picos t0 = start();
  run_until(t0 + adc_clocks(161));
  EXPECT_EQ(isr() & kEosmp, kEosmp);
  wr(adc_, Adc::ISR, kEosmp);
  const Picos second_sampling_end = t0 + sim::cycles_to_picos(2 * 173 + 321, 64'000'000);
  run_until(second_sampling_end - 1);
  EXPECT_EQ(isr() & kEosmp, 0u);
  run_until(second_sampling_end);
  EXPECT_EQ(isr() & kEosmp, kEosmp);
}

TEST_F(AdcTest, OnlyAChangeOfTheAdcClockMovesTheConversions) {
  configure();
  enable();
  const Picos t0 = start();
  run_until(t0 + kConversion / 2);
  sim::ClockState s = clocks_.state();
  s.flash_latency = 2;  // another clock of the tree changes: the conversion goes on
  clocks_.set(s);
  run_until(t0 + kConversion);
  EXPECT_EQ(isr() & kEoc, kEoc);
  rd(adc_, Adc::DR);
  const Picos t1 = now();
  set_all_clocks(32'000'000);  // PCLK / 2 = 16 MHz: the conversion in progress starts again
  run_until(t1 + sim::cycles_to_picos(14, 16'000'000) - 1);
  EXPECT_EQ(isr() & kEoc, 0u);
  run_until(t1 + sim::cycles_to_picos(14, 16'000'000));
  EXPECT_EQ(isr() & kEoc, kEoc);
}

TEST_F(AdcTest, ResultFormats) {
  struct Case {
    std::uint32_t cfgr1;
    double volts;
    std::uint32_t dr;
    unsigned clocks;
  };
  const Case cases[] = {
      {0, 3.3, 4095, 14},
      {0, 0.0, 0, 14},
      {1u << 3, 3.3, 1023, 12},
      {2u << 3, 3.3, 255, 10},
      {3u << 3, 3.3, 63, 8},
      {1u << 5, 3.3, 0xFFF0, 14},
      {(2u << 3) | (1u << 5), 3.3, 0xFF00, 10},
      {(3u << 3) | (1u << 5), 3.3, 0x00FC, 8},
      {0, 5.0, 4095, 14},  // clamped at VREF+
  };
  for (const auto& c : cases) {
    adc_.reset();
    configure(c.cfgr1);
    enable();
    pa1_.set(c.volts);
    const Picos t0 = start();
    run_until(t0 + adc_clocks(c.clocks) - 1);
    EXPECT_EQ(isr() & kEoc, 0u) << std::hex << c.cfgr1;
    run_until(t0 + adc_clocks(c.clocks));
    EXPECT_EQ(rd(adc_, Adc::DR), c.dr) << std::hex << c.cfgr1;
  }
}

TEST_F(AdcTest, RefusedStartsAndWrites) {
  configure();
  wr(adc_, Adc::CR, kAdvregen | kAden);
  wr(adc_, Adc::CR, kAdvregen | kAden | kAdstart);  // before ADRDY
  EXPECT_EQ(rd(adc_, Adc::CR) & kAdstart, 0u);
  EXPECT_TRUE(reported("ADSTART before the ADC is ready"));
  run_for(adc_clocks(Adc::kReadyClocks));
  start();
  wr(adc_, Adc::CHSELR, 1u << 2);  // while converting
  EXPECT_EQ(rd(adc_, Adc::CHSELR), 1u << 1);
  wr(adc_, Adc::CFGR2, 0);  // while enabled
  EXPECT_EQ(rd(adc_, Adc::CFGR2), 1u << 30);
  EXPECT_TRUE(reported("CHSELR changes only while ADSTART is 0"));
}

TEST_F(AdcTest, EocInterruptComesAtTheEndOfConversion) {
  bool irq = false;
  int raised = 0;
  adc_.irq().connect([&](const bool& l) {
    irq = l;
    raised += l;
  });
  configure();
  enable();
  wr(adc_, Adc::ISR, kAdrdy);
  wr(adc_, Adc::IER, kEoc);
  const Picos t0 = start();
  run_until(t0 + kConversion - 1);
  EXPECT_FALSE(irq);
  run_until(t0 + kConversion);
  EXPECT_TRUE(irq);
  rd(adc_, Adc::DR);
  EXPECT_FALSE(irq);
  run_until(t0 + 2 * kConversion);
  EXPECT_TRUE(irq);
  EXPECT_EQ(raised, 2);
}

TEST_F(AdcTest, NeverReadyKnobAndTheRegulatorRules) {
  faults_.adc_never_ready = true;
  configure();
  wr(adc_, Adc::CR, kAdvregen | kAden);
  run_for(sim::picos_from_ms(2));
  EXPECT_EQ(isr() & kAdrdy, 0u);

  // Without the regulator, calibration never ends; ADEN still gets ADRDY, reported once.
  faults_.adc_never_ready = false;
  adc_.reset();
  wr(adc_, Adc::CR, 1u << 31);
  run_for(sim::picos_from_ms(2));
  EXPECT_EQ(rd(adc_, Adc::CR) & (1u << 31), 1u << 31);
  EXPECT_TRUE(reported("the calibration never completes"));
  adc_.reset();
  wr(adc_, Adc::CR, kAden);
  run_for(sim::picos_from_ms(2));
  EXPECT_EQ(isr() & kAdrdy, kAdrdy);
  EXPECT_TRUE(reported("ADEN set with the regulator off"));
  // With the regulator, enabling inside its 20 us start-up is reported.
  adc_.reset();
  wr(adc_, Adc::CR, kAdvregen);
  run_for(sim::picos_from_us(5));
  wr(adc_, Adc::CR, kAdvregen | kAden);
  EXPECT_TRUE(reported("within the regulator start-up time"));
}

}  // namespace
}  // namespace periph_test
