// Guards the small system models: VOSF busy for its settle time after a VOS write (and never
// clearing with the knob), range-2 misuse, FLASH_ACR.LATENCY published to the core and checked
// against HCLK, the flash key sequences, and the SYSCFG strobe bits.
#include "periph_fixture.hpp"
#include "sim/periph/flash_if.hpp"
#include "sim/periph/pwr.hpp"
#include "sim/periph/syscfg.hpp"

namespace periph_test {
namespace {

using sim::FlashInterface;
using sim::Pwr;
constexpr std::uint32_t kVosf = 1u << 10;

class SystemModels : public PeriphFixture {
 protected:
  Pwr pwr_{context_};
  FlashInterface flash_{context_};
  sim::Syscfg syscfg_{context_};
};

TEST_F(SystemModels, VosfIsBusyForTheSettleTimeAfterAVosWrite) {
  wr(pwr_, Pwr::CR1, 0x208);  // range 1 again, as the firmware writes it
  const Picos t0 = now();
  EXPECT_EQ(rd(pwr_, Pwr::SR2) & kVosf, kVosf);
  run_until(t0 + Pwr::kVosSettleTime - 1);
  EXPECT_EQ(rd(pwr_, Pwr::SR2) & kVosf, kVosf);
  run_until(t0 + Pwr::kVosSettleTime);
  EXPECT_EQ(rd(pwr_, Pwr::SR2), 0x80u);
  wr(pwr_, Pwr::CR1, 0x08, 1);  // a byte write below VOS starts nothing
  EXPECT_EQ(rd(pwr_, Pwr::SR2) & kVosf, 0u);

  faults_.vosf_never_clears = true;
  wr(pwr_, Pwr::CR1, 0x208);
  run_for(sim::picos_from_ms(10));
  EXPECT_EQ(rd(pwr_, Pwr::SR2) & kVosf, kVosf);
}

TEST_F(SystemModels, RangeTwoAboveSixteenMegahertzIsReported) {
  wr(pwr_, Pwr::CR1, 0x408);
  EXPECT_FALSE(reported("voltage range 2"));
  set_all_clocks(64'000'000);
  EXPECT_TRUE(reported("PWR+0x000: CR1: voltage range 2 with SYSCLK above 16 MHz"));
}

TEST_F(SystemModels, LatencyIsPublishedAndCheckedAgainstHclk) {
  wr(flash_, FlashInterface::ACR, 0x602);
  EXPECT_EQ(clocks_.state().flash_latency, 2u);
  EXPECT_EQ(rd(flash_, FlashInterface::ACR), 0x602u);
  set_all_clocks(64'000'000);
  EXPECT_TRUE(diagnostics_.messages().empty());
  wr(flash_, FlashInterface::ACR, 0x601);
  EXPECT_TRUE(reported("LATENCY 1 is too low for HCLK 64000000 Hz"));
  flash_.reset();
  EXPECT_EQ(clocks_.state().flash_latency, 0u);
}

TEST_F(SystemModels, FlashUnlocksWithTheKeysAndFaultsOnAWrongOne) {
  wr(flash_, FlashInterface::CR, 1u << 24);  // locked: ignored
  EXPECT_EQ(rd(flash_, FlashInterface::CR), 0xC000'0000u);
  wr(flash_, FlashInterface::KEYR, 0x4567'0123);
  wr(flash_, FlashInterface::KEYR, 0xCDEF'89AB);
  EXPECT_EQ(rd(flash_, FlashInterface::CR), 0x4000'0000u);
  wr(flash_, FlashInterface::CR, 0x8000'0000);  // LOCK again
  EXPECT_EQ(rd(flash_, FlashInterface::CR) & 0x8000'0000u, 0x8000'0000u);
  EXPECT_FALSE(flash_.write(FlashInterface::KEYR, 4, 0x1234));
  EXPECT_FALSE(flash_.write(FlashInterface::KEYR, 4, 0x4567'0123));  // locked until reset
  flash_.reset();
  wr(flash_, FlashInterface::KEYR, 0x4567'0123);
  wr(flash_, FlashInterface::KEYR, 0xCDEF'89AB);
  EXPECT_EQ(rd(flash_, FlashInterface::CR) & 0x8000'0000u, 0u);
}

TEST_F(SystemModels, SyscfgKeepsTheStrobeBits) {
  wr(syscfg_, sim::Syscfg::CFGR1, 0x600);
  EXPECT_EQ(rd(syscfg_, sim::Syscfg::CFGR1), 0x600u);
  EXPECT_TRUE(diagnostics_.messages().empty());
}

}  // namespace
}  // namespace periph_test
