// Guards what a bare-metal driver relies on in TIM3, TIM14, DMA1, DMAMUX and the triggered ADC,
// with tests/images/chip_blocks running from reset: the 1 ms TIM14 interrupt, TIM3's 25 % PWM on
// PA6 at 10 kHz, the ADC converting the potentiometer on each TIM3 update into a circular DMA
// buffer, a memory-to-memory copy with its flags, and a bus error ending a channel.
#include <gtest/gtest.h>

#include <string>

#include "sim/board/board.hpp"

namespace nivara_test {
namespace {

class ChipBlocks : public ::testing::Test {
 protected:
  sim::Board board_;
  void SetUp() override {
    board_.load_elf(std::string(NIVARA_FIRMWARE_DIR) + "/tests/chip_blocks/chip_blocks.elf");
    board_.reset();
    board_.set_pot_code(1234);
    board_.run_for(sim::picos_from_ms(20));
    ASSERT_EQ(word("done"), 1u);
  }
  std::uint32_t word(const char* symbol) { return board_.read32(board_.address_of(symbol)); }
};

TEST_F(ChipBlocks, Tim14InterruptsEveryMillisecond) {
  const std::uint32_t ticks = word("tim14_ticks");
  EXPECT_GE(ticks, 19u);
  EXPECT_LE(ticks, 20u);
}

TEST_F(ChipBlocks, Tim3MakesATenKilohertzPwmOfAQuarterOnPa6) {
  std::vector<sim::Picos> rises, falls;
  for (const sim::PinChange& c : board_.pin_changes({'A', 6}))
    (c.level ? rises : falls).push_back(c.time);
  ASSERT_GT(rises.size(), 100u);
  for (std::size_t i = 10; i + 1 < rises.size() && i < falls.size(); ++i) {
    EXPECT_EQ(rises[i + 1] - rises[i], sim::picos_from_us(100)) << i;
    EXPECT_EQ(falls[i] - rises[i], sim::picos_from_us(25)) << i;
  }
}

TEST_F(ChipBlocks, TriggeredConversionsFillTheCircularBuffer) {
  const std::uint32_t buffer = board_.address_of("adc_buffer");
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(board_.read16(buffer + 2 * i), 1234u) << i;
  EXPECT_EQ(board_.read32(0x4001'2400) & (1u << 4), 0u);  // ADC ISR: no overrun
}

TEST_F(ChipBlocks, MemoryToMemoryCopyAndBusError) {
  const std::uint32_t copy = board_.address_of("copy_buffer");
  const std::uint32_t expected[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 0};
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(board_.read32(copy + 4 * i), expected[i]) << i;
  EXPECT_EQ(word("copy_flags"), 0x7u);    // GIF, TCIF, HTIF
  EXPECT_EQ(word("error_flags"), 0x9u);   // GIF, TEIF
  EXPECT_EQ(word("error_ccr") & 1u, 0u);  // EN cleared by the error
}

}  // namespace
}  // namespace nivara_test
