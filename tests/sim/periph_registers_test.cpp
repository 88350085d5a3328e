// Guards what every peripheral model shares: documented reset values, return to them on reset,
// clock gating by the RCC enable bits, accepted bus widths, and the once-only reports.
#include <memory>
#include <vector>

#include "periph_fixture.hpp"
#include "sim/periph/adc.hpp"
#include "sim/periph/crc.hpp"
#include "sim/periph/dbg.hpp"
#include "sim/periph/exti.hpp"
#include "sim/periph/flash_if.hpp"
#include "sim/periph/gpio.hpp"
#include "sim/periph/iwdg.hpp"
#include "sim/periph/pwr.hpp"
#include "sim/periph/rcc.hpp"
#include "sim/periph/syscfg.hpp"
#include "sim/periph/tim.hpp"
#include "sim/periph/usart.hpp"
#include "sim/periph/wwdg.hpp"

namespace periph_test {
namespace {

class Registers : public PeriphFixture {
 protected:
  sim::Rcc rcc_{context_};
  sim::FlashInterface flash_{context_};
  sim::Pwr pwr_{context_};
  sim::Syscfg syscfg_{context_};
  sim::Dbg dbg_{context_};
  sim::Gpio gpioa_{'A', context_};
  sim::Gpio gpioc_{'C', context_};
  sim::Exti exti_{context_};
  sim::Tim tim1_{sim::Tim::kAdvanced, "TIM1", context_};
  sim::Tim tim6_{sim::Tim::kBasic, "TIM6", context_};
  sim::Tim tim3_{sim::Tim::kGeneral, "TIM3", context_};
  sim::Tim tim14_{sim::Tim::kOneChannel, "TIM14", context_};
  sim::Tim tim15_{sim::Tim::kTwoChannelComp, "TIM15", context_};
  sim::Tim tim16_{sim::Tim::kOneChannelComp, "TIM16", context_};
  sim::Adc adc_{context_};
  sim::Usart usart_{"USART2", context_};
  sim::Iwdg iwdg_{context_};
  sim::Wwdg wwdg_{context_};
  sim::Crc crc_{context_};

  struct Expected {
    sim::Device* device;
    std::uint32_t offset;
    std::uint32_t value;
  };
  // Reset values as docs/hardware/ gives them (with its resolutions).
  std::vector<Expected> facts() {
    return {
        {&rcc_, sim::Rcc::CR, 0x0000'0500},
        {&rcc_, sim::Rcc::ICSCR, 0x0000'4040},
        {&rcc_, sim::Rcc::CFGR, 0},
        {&rcc_, sim::Rcc::PLLCFGR, 0x0000'1000},
        {&rcc_, sim::Rcc::IOPENR, 0},
        {&rcc_, sim::Rcc::AHBENR, 0x0000'0100},
        {&rcc_, sim::Rcc::APBENR1, 0},
        {&rcc_, sim::Rcc::APBENR2, 0},
        {&rcc_, sim::Rcc::IOPSMENR, 0x0000'003F},
        {&rcc_, sim::Rcc::APBSMENR2, 0x0017'D801},
        {&rcc_, sim::Rcc::CCIPR, 0},
        {&rcc_, sim::Rcc::CSR, 0x0C00'0000},
        {&flash_, sim::FlashInterface::ACR, 0x0000'0600},
        {&flash_, sim::FlashInterface::CR, 0xC000'0000},
        {&flash_, sim::FlashInterface::SR, 0},
        {&pwr_, sim::Pwr::CR1, 0x0000'0208},
        {&pwr_, sim::Pwr::CR3, 0x0000'8000},
        {&pwr_, sim::Pwr::SR2, 0x0000'0080},
        {&syscfg_, sim::Syscfg::CFGR1, 0},
        {&dbg_, sim::Dbg::IDCODE, 0x2000'0460},
        {&gpioa_, sim::Gpio::MODER, 0xEBFF'FFFF},
        {&gpioa_, sim::Gpio::OSPEEDR, 0x0C00'0000},
        {&gpioa_, sim::Gpio::PUPDR, 0x2400'0000},
        {&gpioa_, sim::Gpio::ODR, 0},
        {&gpioa_, sim::Gpio::AFRL, 0},
        {&gpioa_, sim::Gpio::AFRH, 0},
        {&gpioc_, sim::Gpio::MODER, 0xFFFF'FFFF},
        {&gpioc_, sim::Gpio::OSPEEDR, 0},
        {&gpioc_, sim::Gpio::PUPDR, 0},
        {&gpioc_, sim::Gpio::IDR, 0},
        {&exti_, sim::Exti::IMR1, 0xFFF8'0000},
        {&exti_, sim::Exti::RTSR1, 0},
        {&exti_, sim::Exti::FTSR1, 0},
        {&exti_, sim::Exti::EXTICR4, 0},
        {&tim1_, sim::Tim::CR1, 0},
        {&tim1_, sim::Tim::ARR, 0xFFFF},
        {&tim1_, sim::Tim::CCR1, 0},
        {&tim1_, sim::Tim::BDTR, 0},
        {&tim1_, sim::Tim::AF1, 1},
        {&tim1_, sim::Tim::AF2, 1},
        {&tim6_, sim::Tim::CR1, 0},
        {&tim6_, sim::Tim::PSC, 0},
        {&tim6_, sim::Tim::ARR, 0xFFFF},
        {&tim6_, sim::Tim::SR, 0},
        {&tim3_, sim::Tim::ARR, 0xFFFF},
        {&tim3_, sim::Tim::CCMR2, 0},
        {&tim3_, sim::Tim::TISEL, 0},
        {&tim14_, sim::Tim::ARR, 0xFFFF},
        {&tim14_, sim::Tim::CCR1, 0},
        {&tim15_, sim::Tim::ARR, 0xFFFF},
        {&tim15_, sim::Tim::BDTR, 0},
        {&tim16_, sim::Tim::RCR, 0},
        {&tim16_, sim::Tim::AF1, 1},
        {&adc_, sim::Adc::CR, 0},
        {&adc_, sim::Adc::ISR, 0},
        {&adc_, sim::Adc::AWD1TR, 0x0FFF'0000},
        {&adc_, sim::Adc::DR, 0},
        {&usart_, sim::Usart::CR1, 0},
        {&usart_, sim::Usart::BRR, 0},
        {&usart_, sim::Usart::ISR, 0x0000'00C0},
        {&usart_, sim::Usart::PRESC, 0},
        {&iwdg_, sim::Iwdg::PR, 0},
        {&iwdg_, sim::Iwdg::RLR, 0xFFF},
        {&iwdg_, sim::Iwdg::SR, 0},
        {&iwdg_, sim::Iwdg::WINR, 0xFFF},
        {&wwdg_, sim::Wwdg::CR, 0x7F},
        {&wwdg_, sim::Wwdg::CFR, 0x7F},
        {&wwdg_, sim::Wwdg::SR, 0},
        {&crc_, sim::Crc::DR, 0xFFFF'FFFF},
        {&crc_, sim::Crc::IDR, 0},
        {&crc_, sim::Crc::CR, 0},
        {&crc_, sim::Crc::INIT, 0xFFFF'FFFF},
        {&crc_, sim::Crc::POL, 0x04C1'1DB7},
    };
  }
};

TEST_F(Registers, ResetValuesMatchTheFactSheet) {
  for (const auto& e : facts())
    EXPECT_EQ(rd(*e.device, e.offset), e.value) << e.device->name() << "+" << e.offset;
}

TEST_F(Registers, ResetRestoresEveryRegisterOfEveryModel) {
  std::vector<sim::RegisterDevice*> models = {
      &rcc_,  &flash_, &pwr_,   &syscfg_, &dbg_, &gpioa_, &gpioc_, &exti_, &tim1_, &tim6_,
      &tim3_, &tim14_, &tim15_, &tim16_,  &adc_, &usart_, &iwdg_,  &wwdg_, &crc_};
  for (auto* m : models)
    for (const auto& r : m->registers()) m->write(r.offset, 4, ~r.reset);  // key registers fault
  for (auto* m : models) {
    m->reset();
    for (const auto& r : m->registers())
      EXPECT_EQ(m->peek(r.offset), r.reset) << m->name() << " " << r.name;
  }
  for (const auto& e : facts())
    EXPECT_EQ(rd(*e.device, e.offset), e.value) << e.device->name() << "+" << e.offset;
}

TEST_F(Registers, GatedPeripheralReadsZeroIgnoresWritesAndReportsOnce) {
  tim6_.set_clock_gate(rcc_.enable_register(sim::Rcc::APBENR1), sim::bit(4));
  wr(tim6_, sim::Tim::ARR, 999);
  EXPECT_EQ(rd(tim6_, sim::Tim::ARR), 0u);
  wr(tim6_, sim::Tim::ARR, 999);
  const auto count = diagnostics_.messages().size();
  EXPECT_EQ(count, 2u);  // one for the write, one for the read, never repeated
  EXPECT_TRUE(reported("TIM6+0x02c: ARR: write while the peripheral clock is off"));

  wr(rcc_, sim::Rcc::APBENR1, sim::bit(4));
  EXPECT_EQ(rd(tim6_, sim::Tim::ARR), 0xFFFFu);  // the gated write never arrived
  wr(tim6_, sim::Tim::ARR, 999);
  EXPECT_EQ(rd(tim6_, sim::Tim::ARR), 999u);
  EXPECT_EQ(diagnostics_.messages().size(), count);
}

TEST_F(Registers, NarrowAccessesUseByteLanes) {
  wr(gpioa_, sim::Gpio::ODR, 0x1234);
  EXPECT_EQ(rd(gpioa_, sim::Gpio::ODR + 1, 1), 0x12u);
  EXPECT_EQ(rd(gpioa_, sim::Gpio::MODER + 2, 2), 0xEBFFu);
  wr(gpioa_, sim::Gpio::ODR + 1, 0xAB, 1);
  EXPECT_EQ(rd(gpioa_, sim::Gpio::ODR), 0xAB34u);
  // A half-word write to the upper half of BSRR only resets.
  wr(gpioa_, sim::Gpio::BSRR + 2, 0x0004, 2);
  EXPECT_EQ(rd(gpioa_, sim::Gpio::ODR), 0xAB30u);
  // rc_w1 with a byte write only touches that byte's bits.
  sim::Exti& e = exti_;
  wr(e, sim::Exti::FTSR1, 0xFFFF);
  wr(e, sim::Exti::EXTICR1, 0);
  e.pin_changed(0, 0, false);
  e.pin_changed(0, 9, false);
  wr(e, sim::Exti::EXTICR3, 0);
  e.pin_changed(0, 9, false);
  EXPECT_EQ(rd(e, sim::Exti::FPR1), 0x0201u);
  wr(e, sim::Exti::FPR1 + 1, 0x02, 1);
  EXPECT_EQ(rd(e, sim::Exti::FPR1), 0x0001u);
}

TEST_F(Registers, WidthsThePeripheralDoesNotTakeAreDroppedAndReported) {
  wr(tim6_, sim::Tim::ARR, 0x12, 1);
  EXPECT_EQ(rd(tim6_, sim::Tim::ARR), 0xFFFFu);
  EXPECT_TRUE(reported("TIM6+0x02c: ARR: 8-bit write"));
  wr(tim6_, sim::Tim::ARR, 0x12, 2);
  EXPECT_EQ(rd(tim6_, sim::Tim::ARR), 0x12u);
  wr(adc_, sim::Adc::SMPR, 3, 2);
  EXPECT_EQ(rd(adc_, sim::Adc::SMPR), 0u);
  EXPECT_TRUE(reported("ADC+0x014: SMPR: 16-bit write"));
}

TEST_F(Registers, UnmodelledRegistersAndTaggedFieldsAreReportedOnce) {
  EXPECT_EQ(rd(syscfg_, 0x9C), 0u);  // ITLINE7
  rd(syscfg_, 0x9C);
  EXPECT_TRUE(reported("SYSCFG+0x09c: unmodelled register read"));
  wr(rcc_, sim::Rcc::CFGR, 0x1000'0000);  // MCOPRE
  wr(rcc_, sim::Rcc::CFGR, 0x2000'0000);
  EXPECT_TRUE(reported("RCC+0x008: CFGR bits 0x10000000 changed from reset"));
  // Writing a tagged field with its reset value (the firmware's HSITRIM 64) is not a report.
  wr(rcc_, sim::Rcc::ICSCR, 0x4000);
  EXPECT_FALSE(reported("RCC+0x004"));
  EXPECT_EQ(diagnostics_.messages().size(), 2u);
  // Where the model names its fields, the report says which ones.
  wr(adc_, sim::Adc::CFGR2, 0x201);  // OVSE, TOVS
  EXPECT_TRUE(reported("ADC+0x010: CFGR2.OVSE, CFGR2.TOVS changed from reset"));
  wr(usart_, sim::Usart::CR2, 0x0100'8000);  // SWAP and ADD 1
  EXPECT_TRUE(reported("USART2+0x004: CR2.SWAP, CR2.ADD changed from reset"));
  wr(syscfg_, sim::Syscfg::CFGR1, 0x3);  // MEM_MODE
  EXPECT_TRUE(reported("SYSCFG+0x000: CFGR1.MEM_MODE changed from reset"));
}

}  // namespace
}  // namespace periph_test
