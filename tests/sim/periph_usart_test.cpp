// Guards the USART2 model: TEACK/REACK one bit after enabling, the idle frame, a byte at BRR 556
// and 64 MHz taking 5,560 cycles until TC (one tick before and at), the TX line carrying start,
// data LSB first and stop bits, frame lengths per format, back-to-back bytes, receiving with
// RXNE/ORE/FE, fields locked while UE is set, the FIFO and the TEACK fault knob.
#include <vector>

#include "periph_fixture.hpp"
#include "sim/periph/usart.hpp"

namespace periph_test {
namespace {

using sim::Usart;
constexpr std::uint32_t kUe = 1, kRe = 4, kTe = 8;
constexpr std::uint32_t kTc = 1u << 6, kTxe = 1u << 7, kRxne = 1u << 5, kOre = 1u << 3;
constexpr std::uint32_t kFe = 1u << 1, kTeack = 1u << 21, kReack = 1u << 22;
constexpr Picos kBit = at64(556);

class UsartTest : public PeriphFixture {
 protected:
  Usart usart_{"USART2", context_};
  std::vector<std::pair<Picos, bool>> line_;  // TX level changes
  void SetUp() override {
    usart_.kernel_clock().connect(kernel_clock_);
    set_all_clocks(64'000'000);
    usart_.tx().connect([this](const sim::Drive& d) {
      line_.push_back({now(), d.enabled && d.level});
    });
  }
  std::uint32_t isr() { return rd(usart_, Usart::ISR); }
  // HAL_UART_Init's order: configuration with UE clear, then UE, then wait for TEACK/REACK.
  void open(std::uint32_t cr1 = kTe | kRe, std::uint32_t cr2 = 0, std::uint32_t brr = 556) {
    wr(usart_, Usart::CR1, cr1);
    wr(usart_, Usart::CR2, cr2);
    wr(usart_, Usart::BRR, brr);
    wr(usart_, Usart::CR1, cr1 | kUe);
  }
  void settle_idle_frame() { run_for(20 * kBit); }
  // Feeds RX one 8N1 frame at the USART's own bit time.
  void receive(std::uint8_t byte, bool good_stop = true) {
    std::array<bool, 12> levels{};
    sim::UartFormat f;
    const unsigned n = sim::frame_levels(f, byte, levels);
    const Picos t0 = now();
    for (unsigned i = 0; i < n; ++i) {
      run_until(t0 + i * kBit);
      usart_.rx_input(levels[i]);
    }
    run_until(t0 + n * kBit);
    usart_.rx_input(good_stop);
    run_until(t0 + (n + 1) * kBit);
    usart_.rx_input(true);
  }
};

TEST_F(UsartTest, AcknowledgesOneBitAfterEnabling) {
  open();
  const Picos t0 = now();
  run_until(t0 + kBit - 1);
  EXPECT_EQ(isr() & (kTeack | kReack), 0u);
  run_until(t0 + kBit);
  EXPECT_EQ(isr() & (kTeack | kReack), kTeack | kReack);
  EXPECT_EQ(line_, (std::vector<std::pair<Picos, bool>>{{t0, true}}));  // idle high from UE
}

TEST_F(UsartTest, AByteTakes5560CyclesUntilTc) {
  open();
  settle_idle_frame();
  wr(usart_, Usart::TDR, 'A');
  const Picos t0 = now();
  EXPECT_EQ(isr() & (kTxe | kTc), kTxe);  // moved to the shift register at once; TC cleared
  run_until(t0 + at64(5560) - 1);
  EXPECT_EQ(isr() & kTc, 0u);
  run_until(t0 + at64(5560));
  EXPECT_EQ(isr() & kTc, kTc);
  // 'A' = 0x41: start 0, 1 0 0 0 0 0 1 0 (LSB first), stop 1.
  const std::vector<std::pair<Picos, bool>> expected = {{0, true},
                                                        {t0, false},
                                                        {t0 + kBit, true},
                                                        {t0 + 2 * kBit, false},
                                                        {t0 + 7 * kBit, true},
                                                        {t0 + 8 * kBit, false},
                                                        {t0 + 9 * kBit, true}};
  ASSERT_EQ(line_.size(), expected.size());
  for (size_t i = 1; i < line_.size(); ++i) EXPECT_EQ(line_[i], expected[i]) << i;
}

TEST_F(UsartTest, DataWrittenDuringTheIdleFrameWaitsForIt) {
  open();
  const Picos t0 = now();
  run_until(t0 + kBit);
  wr(usart_, Usart::TDR, 0x00);
  EXPECT_EQ(isr() & kTxe, 0u);
  run_until(t0 + 10 * kBit - 1);
  EXPECT_TRUE(line_.back().second);
  run_until(t0 + 10 * kBit);
  EXPECT_FALSE(line_.back().second);
  EXPECT_EQ(line_.back().first, t0 + 10 * kBit);
}

TEST_F(UsartTest, FrameLengthFollowsTheFormat) {
  struct Case {
    std::uint32_t cr1, cr2;
    unsigned halves;  // frame length in half bits
  };
  const Case cases[] = {
      {0, 0, 20},                               // 8N1
      {1u << 10, 0, 20},                        // 8 bits with parity = 7E1
      {1u << 12, 0, 22},                        // 9N1
      {1u << 28, 0, 18},                        // 7N1
      {0, 2u << 12, 22},                        // 8N2
      {0, 1u << 12, 19},                        // 8N0.5
      {(1u << 12) | (1u << 10), 3u << 12, 23},  // 9 bits with parity, 1.5 stop
  };
  for (const auto& c : cases) {
    usart_.reset();
    open(kTe | c.cr1, c.cr2);
    settle_idle_frame();
    wr(usart_, Usart::TDR, 0x55);
    const Picos t0 = now();
    run_until(t0 + c.halves * kBit / 2 - 1);
    EXPECT_EQ(isr() & kTc, 0u) << c.halves;
    run_until(t0 + c.halves * kBit / 2);
    EXPECT_EQ(isr() & kTc, kTc) << c.halves;
  }
}

TEST_F(UsartTest, BytesGoOutBackToBack) {
  open();
  settle_idle_frame();
  wr(usart_, Usart::TDR, 0xFF);
  const Picos t0 = now();
  wr(usart_, Usart::TDR, 0xFF);  // TXE was 1: the second waits in TDR
  EXPECT_EQ(isr() & kTxe, 0u);
  run_until(t0 + 10 * kBit);
  EXPECT_EQ(isr() & (kTxe | kTc), kTxe);
  EXPECT_EQ(line_.back(), (std::pair<Picos, bool>{t0 + 10 * kBit, false}));  // next start bit
  wr(usart_, Usart::TDR, 0x01);
  wr(usart_, Usart::TDR, 0x02);  // TXE was 0: replaces 0x01
  EXPECT_TRUE(reported("TDR written while TXE is 0"));
  run_until(t0 + 20 * kBit);
  EXPECT_EQ(line_.back(), (std::pair<Picos, bool>{t0 + 20 * kBit, false}));
  run_until(t0 + 21 * kBit);
  EXPECT_FALSE(line_.back().second);  // 0x02: bit 0 is 0
  run_until(t0 + 30 * kBit);
  EXPECT_EQ(isr() & kTc, kTc);
}

TEST_F(UsartTest, ReceivesWithOverrunAndFramingErrors) {
  open();
  settle_idle_frame();
  receive('x');
  EXPECT_EQ(isr() & kRxne, kRxne);
  receive('y');  // RDR still full: overrun, 'x' kept
  EXPECT_EQ(isr() & kOre, kOre);
  EXPECT_EQ(rd(usart_, Usart::RDR), static_cast<std::uint32_t>('x'));
  EXPECT_EQ(isr() & kRxne, 0u);
  wr(usart_, Usart::ICR, kOre);
  receive('z', false);
  EXPECT_EQ(isr() & (kFe | kRxne), kFe | kRxne);
  EXPECT_EQ(rd(usart_, Usart::RDR), static_cast<std::uint32_t>('z'));
}

TEST_F(UsartTest, ReceiverFlagsRiseAtTheMiddleOfTheStopBit) {
  open();
  settle_idle_frame();
  const Picos t0 = now();
  usart_.rx_input(false);
  run_until(t0 + 9 * kBit + kBit / 2 - 1);
  EXPECT_EQ(isr() & (kRxne | (1u << 16)), 1u << 16);  // BUSY
  usart_.rx_input(true);
  run_until(t0 + 9 * kBit + kBit / 2);
  EXPECT_EQ(isr() & (kRxne | (1u << 16)), kRxne);
  EXPECT_EQ(rd(usart_, Usart::RDR), 0u);
}

TEST_F(UsartTest, FieldsLockedWhileEnabledAndUeClearResetsFlags) {
  open();
  wr(usart_, Usart::BRR, 139);
  EXPECT_EQ(rd(usart_, Usart::BRR), 556u);
  EXPECT_TRUE(reported("USART2+0x00c: BRR: write ignored by the chip"));
  wr(usart_, Usart::CR1, kTe | kRe | kUe | (1u << 12));  // M0 while enabled
  EXPECT_EQ(rd(usart_, Usart::CR1) & (1u << 12), 0u);
  settle_idle_frame();
  wr(usart_, Usart::TDR, 1);
  wr(usart_, Usart::CR1, kTe | kRe);
  EXPECT_EQ(isr(), kTc | kTxe);
  EXPECT_FALSE(usart_.tx().value().enabled);
}

TEST_F(UsartTest, FifoModeQueuesEightBytes) {
  open(kTe | (1u << 29));
  settle_idle_frame();
  EXPECT_EQ(isr() & (1u << 23), 1u << 23);  // TXFE
  for (int i = 0; i < 9; ++i) wr(usart_, Usart::TDR, i);
  EXPECT_EQ(isr() & kTxe, 0u);  // TXFNF: one in the shift register, eight queued
  wr(usart_, Usart::TDR, 0x55);
  EXPECT_TRUE(reported("TX FIFO is full"));
  run_for(90 * kBit);
  EXPECT_EQ(isr() & (kTc | (1u << 23)), kTc | (1u << 23));
}

TEST_F(UsartTest, TeackNeverComesWithTheKnob) {
  faults_.usart_teack_never_set = true;
  open();
  run_for(sim::picos_from_ms(5));
  EXPECT_EQ(isr() & (kTeack | kReack), kReack);
  wr(usart_, Usart::TDR, 'A');
  run_for(sim::picos_from_ms(1));
  EXPECT_EQ(line_.size(), 1u);  // nothing leaves
}

}  // namespace
}  // namespace periph_test
