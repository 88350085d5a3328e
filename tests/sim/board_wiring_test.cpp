// Guards the board's wiring table: every model at its base address with its reset values, clock
// gates and resets on the right RCC bits, interrupts on the right NVIC inputs, and the pins that
// carry USART2, the timer channels and the button line.
#include "board_fixture.hpp"
#include "sim/periph/gpio.hpp"

namespace board_test {
namespace {

TEST_F(BoardFixture, ModelsAnswerAtTheirBaseAddresses) {
  struct Case {
    std::uint32_t address;
    std::uint32_t gate, bit;  // enable register and bit (0: always clocked)
    std::uint32_t reset_value;
  };
  const Case cases[] = {
      {reg::kRcc + 0x00, 0, 0, 0x0000'0500},
      {reg::kFlash + 0x00, 0, 0, 0x0000'0600},  // FLASHEN is set at reset
      {reg::kPwr + 0x00, reg::kApbenr1, 1u << 28, 0x0000'0208},
      {0x4001'0000, reg::kApbenr2, 1u << 0, 0},                  // SYSCFG CFGR1
      {0x4001'5800, reg::kApbenr1, 1u << 27, 0x2000'0460},       // DBG IDCODE
      {reg::kGpioA + 0x00, reg::kIopenr, 1u << 0, 0xEBFF'FFFF},  // GPIOA MODER
      {0x5000'0400, reg::kIopenr, 1u << 1, 0xFFFF'FFFF},
      {reg::kGpioC + 0x00, reg::kIopenr, 1u << 2, 0xFFFF'FFFF},
      {0x5000'0C00, reg::kIopenr, 1u << 3, 0xFFFF'FFFF},
      {0x5000'1400, reg::kIopenr, 1u << 5, 0xFFFF'FFFF},
      {reg::kExti + 0x80, 0, 0, 0xFFF8'0000},
      {reg::kTim1 + 0x2C, reg::kApbenr2, 1u << 11, 0xFFFF},
      {reg::kTim6 + 0x2C, reg::kApbenr1, 1u << 4, 0xFFFF},
      {0x4000'0400 + 0x2C, reg::kApbenr1, 1u << 1, 0xFFFF},             // TIM3 ARR
      {0x4000'1400 + 0x2C, reg::kApbenr1, 1u << 5, 0xFFFF},             // TIM7
      {0x4000'2000 + 0x2C, reg::kApbenr2, 1u << 15, 0xFFFF},            // TIM14
      {0x4001'4000 + 0x2C, reg::kApbenr2, 1u << 16, 0xFFFF},            // TIM15
      {0x4001'4400 + 0x2C, reg::kApbenr2, 1u << 17, 0xFFFF},            // TIM16
      {0x4001'4800 + 0x2C, reg::kApbenr2, 1u << 18, 0xFFFF},            // TIM17
      {reg::kAdc + 0x10 + 0x10, reg::kApbenr2, 1u << 20, 0x0FFF'0000},  // AWD1TR
      {reg::kUsart2 + 0x1C, reg::kApbenr1, 1u << 17, 0xC0},
  };
  for (const auto& c : cases) {
    if (c.gate != 0) {
      EXPECT_EQ(rd(c.address), 0u) << std::hex << c.address;  // clock still off
      set_bits(c.gate, c.bit);
    }
    EXPECT_EQ(rd(c.address), c.reset_value) << std::hex << c.address;
  }
  EXPECT_TRUE(reported("USART2+0x01c: ISR: read while the peripheral clock is off"));
}

TEST_F(BoardFixture, PeripheralResetBitsResetTheirModel) {
  set_bits(reg::kApbenr1, 1u << 4);
  wr(reg::kTim6 + 0x28, 63);
  set_bits(reg::kRcc + 0x2C, 1u << 4);  // APBRSTR1.TIM6RST
  wr(reg::kRcc + 0x2C, 0);
  EXPECT_EQ(rd(reg::kTim6 + 0x28), 0u);
}

TEST_F(BoardFixture, InterruptsReachTheirNvicInputs) {
  // TIM6 update -> IRQ 17.
  set_bits(reg::kApbenr1, 1u << 4);
  wr(reg::kTim6 + 0x0C, 1);
  wr(reg::kTim6 + 0x14, 1);
  EXPECT_EQ(rd(reg::kNvicIspr), 1u << 17);
  wr(reg::kTim6 + 0x10, 0);
  wr(0xE000'E280, 1u << 17);  // ICPR: the line is low again, so it stays clear
  EXPECT_EQ(rd(reg::kNvicIspr), 0u);
  // TIM3 update -> IRQ 16, TIM17 -> IRQ 22.
  set_bits(reg::kApbenr1, 1u << 1);
  wr(0x4000'040C, 1);
  wr(0x4000'0414, 1);
  EXPECT_EQ(rd(reg::kNvicIspr) & (1u << 16), 1u << 16);
  set_bits(reg::kApbenr2, 1u << 18);
  wr(0x4001'480C, 1);
  wr(0x4001'4814, 1);
  EXPECT_EQ(rd(reg::kNvicIspr) & (1u << 22), 1u << 22);
  // B1 falling edge on PC13 -> EXTI line 13 -> IRQ 7.
  set_bits(reg::kIopenr, 1u << 2);
  pin_mode(reg::kGpioC, 13, 0);
  wr(reg::kExti + 0x6C, 2u << 8);
  wr(reg::kExti + 0x04, 1u << 13);
  set_bits(reg::kExti + 0x80, 1u << 13);
  board.press_button();
  EXPECT_EQ(rd(reg::kNvicIspr) & (1u << 7), 1u << 7);
  // USART2 TXE -> IRQ 28.
  set_bits(reg::kApbenr1, 1u << 17);
  wr(reg::kUsart2 + 0x00, 1u << 7);
  EXPECT_EQ(rd(reg::kNvicIspr) & (1u << 28), 1u << 28);
}

TEST_F(BoardFixture, PinsCarryTheirAlternateFunctions) {
  clock_64mhz();
  set_bits(reg::kIopenr, 1);
  set_bits(reg::kApbenr1, 1u << 17);
  set_bits(reg::kApbenr2, 1u << 11);
  // PA8 AF2 = TIM1_CH1, forced active.
  pin_mode(reg::kGpioA, 8, 2, 2);
  wr(reg::kTim1 + 0x18, 0x50);
  wr(reg::kTim1 + 0x20, 1);
  EXPECT_FALSE(board.pin_level({'A', 8}));  // MOE still 0: the pin floats low
  wr(reg::kTim1 + 0x44, 1u << 15);
  EXPECT_TRUE(board.pin_level({'A', 8}));
  pin_mode(reg::kGpioA, 8, 2, 1);  // another AF number: TIM1 no longer reaches the pin
  EXPECT_FALSE(board.pin_level({'A', 8}));
  // PA2/PA3 AF1 = USART2: a byte sent by the terminal arrives in RDR.
  pin_mode(reg::kGpioA, 2, 2, 1, 1);
  pin_mode(reg::kGpioA, 3, 2, 1, 1);
  wr(reg::kUsart2 + 0x0C, 556);
  wr(reg::kUsart2 + 0x00, 0xD);
  run_for(sim::picos_from_us(100));
  board.serial_send('k');
  run_for(sim::picos_from_us(100));
  EXPECT_EQ(rd(reg::kUsart2 + 0x1C) & (1u << 5), 1u << 5);
  EXPECT_EQ(rd(reg::kUsart2 + 0x24), static_cast<std::uint32_t>('k'));
}

TEST_F(BoardFixture, AddressesWithoutAModelAreReported) {
  EXPECT_EQ(rd(0x5000'1000), 0u);  // GPIOE: not on this chip
  EXPECT_EQ(rd(0x4001'3000), 0u);  // SPI1: not modelled
  EXPECT_TRUE(reported("0x50001000"));
  EXPECT_TRUE(reported("0x40013000"));
}

}  // namespace
}  // namespace board_test

namespace board_test {
namespace {

// A few rows of the timers' AF table: the channel, forced active, drives its pin in that AF only;
// a CHx pin also feeds the channel's capture input.
TEST_F(BoardFixture, TimerChannelsReachTheirPins) {
  struct Case {
    std::uint32_t gpio;
    char port;
    unsigned pin, af;
    std::uint32_t timer, enable, bit;
    unsigned channel;
  };
  constexpr std::uint32_t kGpioB = 0x5000'0400;
  const Case cases[] = {
      {reg::kGpioA, 'A', 4, 4, 0x4000'2000, reg::kApbenr2, 1u << 15, 0},  // TIM14_CH1
      {reg::kGpioA, 'A', 6, 1, 0x4000'0400, reg::kApbenr1, 1u << 1, 0},   // TIM3_CH1
      {kGpioB, 'B', 1, 1, 0x4000'0400, reg::kApbenr1, 1u << 1, 3},        // TIM3_CH4
      {reg::kGpioC, 'C', 2, 2, 0x4001'4000, reg::kApbenr2, 1u << 16, 1},  // TIM15_CH2
      {kGpioB, 'B', 9, 2, 0x4001'4800, reg::kApbenr2, 1u << 18, 0},       // TIM17_CH1
  };
  clock_64mhz();
  set_bits(reg::kIopenr, 7);
  for (const Case& c : cases) {
    set_bits(c.enable, c.bit);
    pin_mode(c.gpio, c.pin, 2, c.af);
    const std::uint32_t ccmr = c.timer + (c.channel < 2 ? 0x18 : 0x1C);
    wr(ccmr, 0x50u << (8 * (c.channel % 2)));  // force active
    wr(c.timer + 0x20, 1u << (4 * c.channel));
    wr(c.timer + 0x44, 1u << 15);  // MOE where there is a BDTR
    EXPECT_TRUE(board.pin_level({c.port, c.pin})) << c.port << c.pin;
    pin_mode(c.gpio, c.pin, 2, (c.af + 1) % 8);
    EXPECT_FALSE(board.pin_level({c.port, c.pin})) << c.port << c.pin;
  }
  // TIM3 CH1 captures from PA6: CC1S 01, a rising edge driven from outside.
  pin_mode(reg::kGpioA, 6, 2, 1);
  wr(0x4000'0418, 0x01);
  wr(0x4000'0420, 0x01);
  wr(0x4000'0400, 1);
  run_for(sim::picos_from_us(10));
  board.gpio('A').drive_external(6, true);
  EXPECT_EQ(rd(0x4000'0410) & 2, 2u);
  EXPECT_EQ(rd(0x4000'0434), 640u);
}

}  // namespace
}  // namespace board_test
