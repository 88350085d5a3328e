// Guards the parts of the board and what they observe: LD4 following PA5, B1 with its pull-up and
// seeded bounce trains, the potentiometer as the ADC sees it, the serial terminal decoding TX at
// the line's timing and sending to RX, the PWM meter on PA8, and byte-identical repeat runs.
#include <sstream>
#include <vector>

#include "board_fixture.hpp"

namespace board_test {
namespace {

const sim::Pin kPc13{'C', 13}, kPa5{'A', 5}, kPa8{'A', 8};

TEST_F(BoardFixture, LedFollowsPa5WithTimestamps) {
  set_bits(reg::kIopenr, 1);
  pin_mode(reg::kGpioA, 5, 1);
  EXPECT_FALSE(board.led_on());
  run_for(sim::picos_from_us(10));
  const Picos t = board.now();
  wr(reg::kGpioA + 0x18, 1u << 5);
  EXPECT_TRUE(board.led_on());
  const auto changes = board.pin_changes(kPa5);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].time, t);
  EXPECT_TRUE(changes[0].level);
}

TEST_F(BoardFixture, ButtonIdlesHighAndReadsLowWhilePressed) {
  set_bits(reg::kIopenr, 1u << 2);
  pin_mode(reg::kGpioC, 13, 0);  // input, no internal pull: the board holds it
  EXPECT_EQ(rd(reg::kGpioC + 0x10) & (1u << 13), 1u << 13);
  board.press_button();
  EXPECT_TRUE(board.button_pressed());
  EXPECT_EQ(rd(reg::kGpioC + 0x10) & (1u << 13), 0u);
  board.release_button();
  EXPECT_EQ(rd(reg::kGpioC + 0x10) & (1u << 13), 1u << 13);
}

TEST_F(BoardFixture, BounceTrainMakesItsEdgesAndEndsPressed) {
  const Picos spacing = sim::picos_from_us(200);
  const Picos t0 = board.now();
  board.press_button({4, spacing, 0});
  run_for(sim::picos_from_ms(5));
  const auto edges = board.pin_changes(kPc13);
  ASSERT_EQ(edges.size(), 5u);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].time, t0 + i * spacing) << i;
    EXPECT_EQ(edges[i].level, i % 2 == 1) << i;
  }
  EXPECT_FALSE(board.pin_level(kPc13));
  // An odd count gets one more edge so the contact ends closed.
  board.release_button();
  board.press_button({3, spacing, 0});
  run_for(sim::picos_from_ms(5));
  EXPECT_EQ(board.pin_changes(kPc13).size(), 5u + 1u + 5u);
  EXPECT_FALSE(board.pin_level(kPc13));
}

TEST_F(BoardFixture, SeededBounceIsJitteredAndRepeatable) {
  const Picos spacing = sim::picos_from_us(100);
  std::vector<Picos> gaps[2];
  for (auto& run : gaps) {
    board.reset();
    const Picos t0 = board.now();
    board.press_button({6, spacing, 42});
    run_for(sim::picos_from_ms(2));
    Picos last = t0;
    for (const auto& e : board.pin_changes(kPc13)) {
      run.push_back(e.time - last);
      last = e.time;
    }
    board.release_button();
    run_for(sim::picos_from_ms(1));
  }
  ASSERT_EQ(gaps[0].size(), 7u);
  EXPECT_EQ(gaps[0], gaps[1]);
  bool jittered = false;
  for (std::size_t i = 1; i < gaps[0].size(); ++i) {
    EXPECT_GE(gaps[0][i], spacing / 2);
    EXPECT_LE(gaps[0][i], spacing / 2 + spacing);
    jittered |= gaps[0][i] != spacing;
  }
  EXPECT_TRUE(jittered);
}

TEST_F(BoardFixture, PotentiometerReachesTheAdc) {
  clock_64mhz();
  set_bits(reg::kApbenr2, 1u << 20);
  wr(reg::kAdc + 0x08, 1u << 28);
  wr(reg::kAdc + 0x10, 1u << 30);
  wr(reg::kAdc + 0x0C, 1u << 13);  // CONT
  wr(reg::kAdc + 0x28, 1u << 1);
  run_for(sim::picos_from_us(1));
  wr(reg::kAdc + 0x08, (1u << 28) | 1);
  run_for(sim::picos_from_us(1));
  wr(reg::kAdc + 0x08, (1u << 28) | 5);
  for (std::uint16_t code : {0, 1, 2047, 2048, 3000, 4095}) {
    board.set_pot_code(code);
    run_for(sim::picos_from_us(2));
    rd(reg::kAdc + 0x40);  // drop the result sampled before the change
    run_for(sim::picos_from_us(2));
    EXPECT_EQ(rd(reg::kAdc + 0x40), code);
  }
  board.set_pot_volts(1.65);
  EXPECT_DOUBLE_EQ(board.pot_volts(), 1.65);
  board.set_pot_volts(7.0);
  EXPECT_DOUBLE_EQ(board.pot_volts(), 3.3);
}

class SerialBoard : public BoardFixture {
 protected:
  void open_usart2(std::uint32_t brr = 556) {
    clock_64mhz();
    set_bits(reg::kIopenr, 1);
    set_bits(reg::kApbenr1, 1u << 17);
    pin_mode(reg::kGpioA, 2, 2, 1, 1);
    pin_mode(reg::kGpioA, 3, 2, 1, 1);
    wr(reg::kUsart2 + 0x0C, brr);
    wr(reg::kUsart2 + 0x00, 0xD);
    run_for(sim::picos_from_us(200));  // TEACK and the idle frame
  }
  void send(const std::string& text) {
    for (char c : text) {
      board.run_until([&] { return (rd(reg::kUsart2 + 0x1C) & (1u << 7)) != 0; },
                      sim::picos_from_ms(1));
      wr(reg::kUsart2 + 0x28, static_cast<std::uint8_t>(c));
    }
    board.run_until([&] { return (rd(reg::kUsart2 + 0x1C) & (1u << 6)) != 0; },
                    sim::picos_from_ms(1));
  }
};

TEST_F(SerialBoard, TerminalDecodesTxBytesWithTheirEndTimes) {
  open_usart2();
  const Picos t0 = board.now();
  wr(reg::kUsart2 + 0x28, 'O');
  const Picos bit = sim::cycles_to_picos(556, 64'000'000);
  run_for(sim::picos_from_us(80));
  EXPECT_TRUE(board.serial_bytes().empty());
  run_for(sim::picos_from_us(10));
  ASSERT_EQ(board.serial_bytes().size(), 1u);
  const sim::SerialByte b = board.serial_bytes()[0];
  EXPECT_EQ(b.value, 'O');
  EXPECT_FALSE(b.framing_error);
  // The terminal's own 115200-baud frame ends within a few per mille of the USART's stop bit.
  const Picos usart_end = t0 + 10 * bit;
  EXPECT_NEAR(static_cast<double>(b.time), static_cast<double>(usart_end), 1e5);
  send("\n\nLD4 Periyodu =  200 ms.\nPWM Duty Cycle = % 49");
  EXPECT_EQ(board.serial_text(), "O\n\nLD4 Periyodu =  200 ms.\nPWM Duty Cycle = % 49");
}

TEST_F(SerialBoard, WrongBaudRateGivesGarbage) {
  open_usart2(139);  // 460800 baud into a 115200 terminal
  send("hello");
  EXPECT_NE(board.serial_text(), "hello");
}

TEST_F(SerialBoard, TerminalBaudRateIsSettable) {
  open_usart2(139);
  board.set_terminal_baud(460'800);
  send("hello");
  EXPECT_EQ(board.serial_text(), "hello");
}

class PwmBoard : public BoardFixture {
 protected:
  void start_pwm(std::uint32_t ccr1) {
    clock_64mhz();
    set_bits(reg::kIopenr, 1);
    set_bits(reg::kApbenr2, 1u << 11);
    wr(reg::kTim1 + 0x28, 6399);
    wr(reg::kTim1 + 0x2C, 99);
    wr(reg::kTim1 + 0x14, 1);
    wr(reg::kTim1 + 0x18, 0x68);
    wr(reg::kTim1 + 0x34, ccr1);
    wr(reg::kTim1 + 0x14, 1);
    pin_mode(reg::kGpioA, 8, 2, 2);
    wr(reg::kTim1 + 0x20, 1);
    wr(reg::kTim1 + 0x44, 1u << 15);
    wr(reg::kTim1 + 0x00, 1);
  }
};

TEST_F(PwmBoard, MeterGivesDutyAndPeriodPerPeriod) {
  for (std::uint32_t ccr1 : {0u, 25u, 50u, 100u}) {
    board.reset();
    start_pwm(ccr1);
    run_for(sim::picos_from_ms(55));
    const auto& periods = board.pwm_periods();
    ASSERT_EQ(periods.size(), 5u) << ccr1;
    for (const auto& p : periods) {
      EXPECT_EQ(p.length, sim::picos_from_ms(10)) << ccr1;
      EXPECT_EQ(p.high, sim::picos_from_us(100) * ccr1) << ccr1;
      EXPECT_EQ(p.duty_percent(), ccr1) << ccr1;
    }
  }
}

TEST_F(PwmBoard, NewDutyShowsFromTheNextPeriod) {
  start_pwm(20);
  const Picos t0 = board.now();
  run_for(sim::picos_from_ms(15));
  wr(reg::kTim1 + 0x34, 80);
  run_until(t0 + sim::picos_from_ms(40));
  const auto& periods = board.pwm_periods();
  ASSERT_GE(periods.size(), 3u);
  EXPECT_EQ(periods[0].duty_percent(), 20u);
  EXPECT_EQ(periods[1].duty_percent(), 20u);  // changed mid-period: this one keeps 20
  EXPECT_EQ(periods[2].duty_percent(), 80u);
  EXPECT_EQ(board.pin_changes(kPa8).size(), 1u + 2 * periods.size());
}

// Two boards with the same inputs give the same pin history, bytes and periods, change by change.
TEST(BoardDeterminism, SameInputsGiveTheSameTrace) {
  auto run = [] {
    struct Harness : BoardFixture {
      void TestBody() override {}
    } h;
    h.SetUp();
    sim::Board& board = h.board;
    h.clock_64mhz();
    h.set_bits(reg::kIopenr, 0x25);
    h.set_bits(reg::kApbenr1, (1u << 17) | (1u << 4));
    h.set_bits(reg::kApbenr2, 1u << 11);
    h.pin_mode(reg::kGpioA, 2, 2, 1, 1);
    h.pin_mode(reg::kGpioA, 8, 2, 2);
    h.wr(reg::kUsart2 + 0x0C, 556);
    h.wr(reg::kUsart2 + 0x00, 0x9);
    h.wr(reg::kTim1 + 0x28, 63);
    h.wr(reg::kTim1 + 0x2C, 99);
    h.wr(reg::kTim1 + 0x18, 0x60);
    h.wr(reg::kTim1 + 0x34, 37);
    h.wr(reg::kTim1 + 0x20, 1);
    h.wr(reg::kTim1 + 0x44, 1u << 15);
    h.wr(reg::kTim1 + 0x00, 1);
    board.press_button({5, sim::picos_from_us(50), 7});
    std::ostringstream trace;
    for (int i = 0; i < 20; ++i) {
      board.run_for(sim::picos_from_us(87));
      h.wr(reg::kUsart2 + 0x28, 'a' + i);
    }
    board.run_for(sim::picos_from_ms(3));
    for (const auto& c : board.pin_changes())
      trace << c.time << ' ' << c.pin.port << c.pin.number << '=' << c.level << '\n';
    for (const auto& b : board.serial_bytes()) trace << b.time << " byte " << int(b.value) << '\n';
    for (const auto& p : board.pwm_periods()) trace << p.start << ' ' << p.high << '\n';
    return trace.str();
  };
  const std::string first = run();
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(first, run());
}

}  // namespace
}  // namespace board_test
