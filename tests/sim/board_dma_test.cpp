// Guards the chain a driver builds from timer, ADC and DMA on the board: TIM6's update on TRGO
// triggers ADC conversions of the potentiometer, whose EOC requests go through DMAMUX line 5 to a
// DMA channel that fills a buffer in SRAM, in circular and in one-shot mode; USART2's DMA
// requests move bytes both ways.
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

// USART2 with DMAT: DMAMUX line 53 on DMA channel 4 writes a text from SRAM into TDR, one byte each
// time TXE rises, and the terminal receives it whole; DMAR on line 52 takes the reply into SRAM.
TEST_F(BoardFixture, Usart2SendsAndReceivesThroughDma) {
  clock_64mhz();
  set_bits(reg::kIopenr, 1);
  set_bits(reg::kApbenr1, 1u << 17);
  set_bits(kAhbenr, 1);
  pin_mode(reg::kGpioA, 2, 2, 1, 1);
  pin_mode(reg::kGpioA, 3, 2, 1, 1);
  const char text[] = "dma!";
  for (unsigned i = 0; i < 4; ++i) {
    const std::uint32_t word = rd(kBuffer + (i & ~3u));
    wr(kBuffer + (i & ~3u),
       (word & ~(0xFFu << (8 * (i % 4)))) | (std::uint32_t(text[i]) << (8 * (i % 4))));
  }
  wr(kDmamux + 0x0C, 53);  // DMAMUX channel 3 -> DMA channel 4: USART2_TX
  wr(kDma + 0x10 + 3 * 0x14, reg::kUsart2 + 0x28);
  wr(kDma + 0x14 + 3 * 0x14, kBuffer);
  wr(kDma + 0x0C + 3 * 0x14, 4);
  wr(kDma + 0x08 + 3 * 0x14, (1u << 7) | (1u << 4) | 1);  // MINC, from memory, EN
  wr(kDmamux + 0x10, 52);  // DMAMUX channel 4 -> DMA channel 5: USART2_RX
  wr(kDma + 0x10 + 4 * 0x14, reg::kUsart2 + 0x24);
  wr(kDma + 0x14 + 4 * 0x14, kBuffer + 16);
  wr(kDma + 0x0C + 4 * 0x14, 2);
  wr(kDma + 0x08 + 4 * 0x14, (1u << 7) | 1);
  wr(reg::kUsart2 + 0x0C, 556);
  wr(reg::kUsart2 + 0x08, (1u << 7) | (1u << 6));  // CR3: DMAT, DMAR
  wr(reg::kUsart2 + 0x00, 0xD);
  run_for(sim::picos_from_ms(1));
  std::string received;
  for (const sim::SerialByte& b : board.serial_bytes()) received += static_cast<char>(b.value);
  EXPECT_EQ(received, "dma!");
  EXPECT_EQ(rd(kDma + 0x00) & (0x2u << 12), 0x2u << 12);  // TCIF4
  board.serial_send('o');
  board.serial_send('k');
  run_for(sim::picos_from_ms(1));
  EXPECT_EQ(rd(kBuffer + 16) & 0xFFFF, std::uint32_t('o') | (std::uint32_t('k') << 8));
}

}  // namespace
}  // namespace board_test
