// Guards the chain a driver builds from timer, ADC and DMA on the board: TIM6's update on TRGO
// triggers ADC conversions of the potentiometer, whose EOC requests go through DMAMUX line 5 to a
// DMA channel that fills a buffer in SRAM, in circular and in one-shot mode.
#include "board_fixture.hpp"

namespace board_test {
namespace {

constexpr std::uint32_t kDma = 0x4002'0000, kDmamux = 0x4002'0800, kAhbenr = reg::kRcc + 0x38;
constexpr std::uint32_t kBuffer = 0x2000'4000;

class TriggeredAdc : public BoardFixture {
 protected:
  // TIM6 at 10 kHz with TRGO on update; ADC triggered by TIM6_TRGO (EXTSEL 101, rising), DMAEN
  // with DMACFG as given; DMA channel 1 from ADC DR into halfwords at kBuffer, `ndt` items.
  void start(bool circular_dma, std::uint32_t ndt) {
    clock_64mhz();
    set_bits(reg::kApbenr2, 1u << 20);
    set_bits(reg::kApbenr1, 1u << 4);
    set_bits(kAhbenr, 1);
    wr(reg::kAdc + 0x08, 1u << 28);  // ADVREGEN
    wr(reg::kAdc + 0x10, 1u << 30);  // CKMODE: PCLK/2
    wr(reg::kAdc + 0x0C, (5u << 6) | (1u << 10) | 1u | (circular_dma ? 2u : 0u));
    wr(reg::kAdc + 0x28, 1u << 1);  // channel 1 (PA1)
    run_for(sim::picos_from_us(20));
    wr(reg::kAdc + 0x08, (1u << 28) | 1);
    run_for(sim::picos_from_us(1));
    wr(kDmamux + 0x00, 5);  // DMAMUX channel 0 <- ADC
    wr(kDma + 0x10, reg::kAdc + 0x40);
    wr(kDma + 0x14, kBuffer);
    wr(kDma + 0x0C, ndt);
    wr(kDma + 0x08, (1u << 8) | (1u << 10) | (1u << 7) | (circular_dma ? 1u << 5 : 0) | 1);
    wr(reg::kTim6 + 0x28, 63);
    wr(reg::kTim6 + 0x2C, 99);
    wr(reg::kTim6 + 0x14, 1);     // UG loads PSC; with MMS 000 it pulses TRGO, so before ADSTART
    wr(reg::kTim6 + 0x04, 0x20);  // MMS: update
    wr(reg::kAdc + 0x08, (1u << 28) | 5);  // ADSTART: armed, waits for the trigger
    wr(reg::kTim6 + 0x00, 1);
  }
  std::uint32_t item(unsigned i) { return (rd(kBuffer + 4 * (i / 2)) >> (16 * (i % 2))) & 0xFFFF; }
};

TEST_F(TriggeredAdc, TimerTriggersFillACircularBuffer) {
  board.set_pot_code(1000);
  start(true, 4);
  run_for(sim::picos_from_us(50));
  EXPECT_EQ(rd(kDma + 0x0C), 4u);  // no trigger yet: nothing converted
  EXPECT_EQ(rd(reg::kAdc + 0x08) & 4, 4u);
  run_for(sim::picos_from_us(100));  // the first update at 100 us
  EXPECT_EQ(rd(kDma + 0x0C), 3u);
  EXPECT_EQ(item(0), 1000u);
  board.set_pot_code(3000);
  run_for(sim::picos_from_us(400));  // four more: wraps to the start
  EXPECT_EQ(item(0), 3000u);
  EXPECT_EQ(item(3), 3000u);
  EXPECT_EQ(rd(kDma + 0x00) & 0x7, 0x7u);           // GIF1, TCIF1, HTIF1
  EXPECT_EQ(rd(reg::kAdc + 0x00) & (1u << 4), 0u);  // every result taken: no overrun
}

TEST_F(TriggeredAdc, OneShotDmaStopsAfterTheLastItem) {
  board.set_pot_code(2048);
  start(false, 2);
  run_for(sim::picos_from_us(450));  // four triggers, two items
  EXPECT_EQ(rd(kDma + 0x0C), 0u);
  EXPECT_EQ(item(0), 2048u);
  EXPECT_EQ(item(1), 2048u);
  EXPECT_EQ(item(2), 0u);
  EXPECT_EQ(rd(reg::kAdc + 0x00) & (1u << 4), 1u << 4);  // later results overran DR
}

}  // namespace
}  // namespace board_test
