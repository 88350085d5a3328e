// Guards DMA1 and DMAMUX: a request routed by DMAREQ_ID reaches the right DMA channel, transfers
// step NDT and the addresses with half/full transfer flags, circular mode reloads, memory-to-
// memory runs on its own at the bus's pace, priorities order two pending channels, a transfer to
// an address no block answers sets TEIF and disables the channel, and the request generator and
// synchronisation pass the counted requests.
#include <vector>

#include "periph_fixture.hpp"
#include "sim/periph/dma.hpp"
#include "sim/periph/dmamux.hpp"

namespace periph_test {
namespace {

using sim::Dma;
using sim::Dmamux;
constexpr std::uint32_t kSram = 0x2000'0000;
constexpr std::uint32_t kEn = 1, kTcie = 2, kHtie = 4, kDir = 0x10, kCirc = 0x20, kMinc = 0x80;
constexpr std::uint32_t kMem2mem = 1u << 14, kPinc = 0x40, kWords = (2u << 8) | (2u << 10);

class DmaTest : public PeriphFixture {
 protected:
  Dma dma_{context_, bus_};
  Dmamux mux_{context_};
  sim::DmaRequest peripheral_;  // a peripheral on DMAREQ_ID 52
  std::vector<unsigned> served_;
  bool irq_ = false;

  void SetUp() override {
    set_all_clocks(64'000'000);
    base_of(dma_);
    base_of(mux_);
    mux_.connect_request(52, peripheral_);
    peripheral_.acknowledge = [this] { peripheral_.line.set(false); };
    for (unsigned c = 0; c < Dma::kChannels; ++c)
      mux_.channel_request(c).connect([this, c](const bool& l) { dma_.request(c, l); });
    dma_.on_acknowledge([this](unsigned c) {
      served_.push_back(c);
      mux_.acknowledge(c);
    });
    dma_.irq(1).connect([this](const bool& l) { irq_ = l; });
  }
  void sram_word(unsigned i, std::uint32_t v) { EXPECT_TRUE(bus_.write(kSram + 4 * i, 4, v)); }
  std::uint32_t sram(unsigned i) {
    std::uint32_t v = 0;
    EXPECT_TRUE(bus_.read(kSram + 4 * i, 4, v));
    return v;
  }
  void setup_channel(unsigned ch, std::uint32_t par, std::uint32_t mar, std::uint32_t ndt,
                     std::uint32_t ccr) {
    wr(dma_, Dma::cpar(ch), par);
    wr(dma_, Dma::cmar(ch), mar);
    wr(dma_, Dma::cndtr(ch), ndt);
    wr(dma_, Dma::ccr(ch), ccr);
  }
};

TEST_F(DmaTest, RoutedRequestsFillMemoryWithHalfAndFullFlagsThenCircularReloads) {
  wr(mux_, Dmamux::ccr(1), 52);  // DMAMUX channel 1 feeds DMA channel 2
  sram_word(8, 0xA5);
  // Peripheral (fixed) -> memory (incrementing), 4 words, circular.
  setup_channel(1, kSram + 32, kSram, 4, kWords | kMinc | kCirc | kTcie | kHtie | kEn);
  for (unsigned i = 0; i < 4; ++i) {
    sram_word(8, 0x100 + i);
    peripheral_.line.set(true);
    run_for(at64(4));  // arbitration + SRAM read + SRAM write: 3 cycles
    EXPECT_FALSE(peripheral_.line.value()) << i;
    EXPECT_EQ(rd(dma_, Dma::cndtr(1)), i == 3 ? 4u : 3u - i);
    if (i == 1) {
      EXPECT_EQ(rd(dma_, Dma::ISR) & 0xF0, 0x50u);  // GIF2, HTIF2
    }
  }
  EXPECT_EQ(rd(dma_, Dma::ISR) & 0xF0, 0x70u);  // + TCIF2
  EXPECT_TRUE(irq_);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(sram(i), 0x100 + i);
  EXPECT_EQ(served_, (std::vector<unsigned>{1, 1, 1, 1}));
  wr(dma_, Dma::IFCR, 0x10);  // CGIF2 clears all four
  EXPECT_EQ(rd(dma_, Dma::ISR), 0u);
  EXPECT_FALSE(irq_);
  peripheral_.line.set(true);  // circular: the next item goes to the first address again
  sram_word(8, 0x77);
  run_for(at64(4));
  EXPECT_EQ(sram(0), 0x77u);
}

TEST_F(DmaTest, TransferTakesArbitrationPlusEachAccess) {
  wr(mux_, Dmamux::ccr(0), 52);
  setup_channel(0, 0x4000'4428, kSram, 1, kDir | kEn);  // memory -> an APB address (2 cycles)
  peripheral_.line.set(true);
  run_for(at64(4) - 1);
  EXPECT_EQ(rd(dma_, Dma::cndtr(0)), 1u);
  run_for(1);
  EXPECT_EQ(rd(dma_, Dma::cndtr(0)), 0u);
}

TEST_F(DmaTest, MemoryToMemoryRunsAloneAndPriorityOrdersChannels) {
  for (unsigned i = 0; i < 4; ++i) sram_word(i, 0x10 * (i + 1));
  // Channel 3 low priority, channel 5 very high: both memory-to-memory, started together.
  wr(dma_, Dma::cpar(2), kSram);
  wr(dma_, Dma::cmar(2), kSram + 64);
  wr(dma_, Dma::cndtr(2), 2);
  wr(dma_, Dma::cpar(4), kSram + 8);
  wr(dma_, Dma::cmar(4), kSram + 96);
  wr(dma_, Dma::cndtr(4), 2);
  wr(dma_, Dma::ccr(4), kWords | kMem2mem | kPinc | kMinc | (3u << 12));
  wr(dma_, Dma::ccr(2), kWords | kMem2mem | kPinc | kMinc | kEn);
  wr(dma_, Dma::ccr(4), kWords | kMem2mem | kPinc | kMinc | (3u << 12) | kEn);
  run_for(at64(3));  // the first transfer went to channel 3, which was enabled first
  EXPECT_EQ(rd(dma_, Dma::cndtr(2)), 1u);
  run_for(at64(6));  // then channel 5 twice (very high) before channel 3 again
  EXPECT_EQ(rd(dma_, Dma::cndtr(4)), 0u);
  EXPECT_EQ(rd(dma_, Dma::cndtr(2)), 1u);
  run_for(at64(3));
  EXPECT_EQ(rd(dma_, Dma::cndtr(2)), 0u);
  EXPECT_EQ(sram(16), 0x10u);
  EXPECT_EQ(sram(17), 0x20u);
  EXPECT_EQ(sram(24), 0x30u);
  EXPECT_EQ(sram(25), 0x40u);
  EXPECT_TRUE(served_.empty());  // no request to acknowledge
}

TEST_F(DmaTest, UnmappedAddressSetsTeifAndDisablesUntilCleared) {
  setup_channel(0, 0x6000'0000, kSram, 2, kWords | kMem2mem | kEn | 8);
  run_for(at64(10));
  EXPECT_EQ(rd(dma_, Dma::ISR) & 0xF, 0x9u);  // GIF1, TEIF1
  EXPECT_EQ(rd(dma_, Dma::ccr(0)) & kEn, 0u);
  wr(dma_, Dma::ccr(0), kWords | kMem2mem | kEn | 8);
  EXPECT_EQ(rd(dma_, Dma::ccr(0)) & kEn, 0u);  // refused while TEIF1 is set
  EXPECT_TRUE(reported("EN stays 0 until TEIF is cleared"));
  wr(dma_, Dma::IFCR, 8);
  wr(dma_, Dma::ccr(0), kWords | kMem2mem | kEn | 8);
  EXPECT_EQ(rd(dma_, Dma::ccr(0)) & kEn, kEn);
}

TEST_F(DmaTest, GeneratorAndSynchronisationPassCountedRequests) {
  sim::Signal<bool> exti3;
  mux_.connect_trigger(3, exti3);
  // Generator 0 on input 3, rising edge, 3 requests per trigger; DMAMUX channel 2 takes it.
  wr(mux_, Dmamux::rgcr(0), 3 | (1u << 17) | (2u << 19) | (1u << 16));
  wr(mux_, Dmamux::ccr(2), 1);
  setup_channel(2, kSram, kSram + 64, 10, kMinc | kEn);
  exti3.set(true);
  run_for(at64(20));
  EXPECT_EQ(rd(dma_, Dma::cndtr(2)), 7u);
  exti3.set(false);
  exti3.set(true);
  run_for(at64(20));
  EXPECT_EQ(rd(dma_, Dma::cndtr(2)), 4u);

  // Synchronisation: channel 3 passes NBREQ + 1 = 2 requests after each rising edge of input 3.
  wr(mux_, Dmamux::ccr(3), 52 | (1u << 16) | (1u << 17) | (1u << 19) | (3u << 24));
  setup_channel(3, kSram, kSram + 96, 10, kMinc | kEn);
  for (int i = 0; i < 3; ++i) {
    peripheral_.line.set(true);
    run_for(at64(10));
  }
  EXPECT_EQ(rd(dma_, Dma::cndtr(3)), 10u);  // gate closed: nothing passed
  exti3.set(false);
  exti3.set(true);
  for (int i = 0; i < 3; ++i) {
    peripheral_.line.set(true);
    run_for(at64(10));
  }
  EXPECT_EQ(rd(dma_, Dma::cndtr(3)), 8u);
}

}  // namespace
}  // namespace periph_test
