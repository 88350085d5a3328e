// The board's wiring, in one place: where each model sits on the bus, which RCC bits clock and
// reset it, which NVIC input each interrupt drives, which pins carry which peripheral functions,
// and where the parts of the board connect. Read it like the board's schematic.
//
// Board choices: PA2 idles high while the chip does not drive it, held by the terminal's receive
// input; PA3 idles high, driven by the terminal's transmit output; PC13 has the board's pull-up
// and B1 pulls it to ground; PA1 carries the potentiometer's voltage (its digital level reads
// high above VDD/2).
#include <cstdint>
#include <vector>

#include "sim/board/board_impl.hpp"
#include "sim/board/facts.hpp"

namespace sim {

namespace {

constexpr std::uint32_t kNoGate = 0xFFFF'FFFF;

struct BusSlot {
  std::uint32_t base;
  RegisterDevice* device;
  std::uint32_t enable;  // RCC enable register (kNoGate: always clocked)
  std::uint32_t reset;   // RCC reset register
  std::uint32_t bit;     // the peripheral's bit in both
};

struct IrqLine {
  Signal<bool>* line;
  unsigned irq;
};

struct ClockWire {
  ClockSource* source;
  ClockInput* input;
};

// Where the instances of a block sit (RM0454 §2.2, Table 6) and which NVIC input they drive
// (§11.1, Table 48): the block's class models the IP, the wiring places its instances.
constexpr std::uint32_t kGpioABase = 0x5000'0000, kGpioBBase = 0x5000'0400,
                        kGpioCBase = 0x5000'0800, kGpioDBase = 0x5000'0C00,
                        kGpioFBase = 0x5000'1400;
constexpr std::uint32_t kUsart2Base = 0x4000'4400;
constexpr unsigned kUsart2Irq = 28;
constexpr std::uint32_t kIwdgBase = 0x4000'3000, kWwdgBase = 0x4000'2C00;
constexpr std::uint32_t kCrcBase = 0x4002'3000;
constexpr unsigned kWwdgIrq = 0;

// A timer pin of the datasheet's alternate-function table: CHx, CHxN or BKIN of a timer on a pin.
enum class TimerPin { kChannel, kComplementary, kBreak };
struct TimerAf {
  char port;
  unsigned pin;
  unsigned af;
  Tim Board::Impl::*timer;
  TimerPin kind;
  unsigned channel;  // 0 = CH1
};

using I = Board::Impl;
constexpr auto kCh = TimerPin::kChannel, kChN = TimerPin::kComplementary, kBk = TimerPin::kBreak;
// The timer entries of the STM32G070RB's AF table (LQFP64), pin by pin. ETR and BKIN2 have no
// model input yet.
constexpr TimerAf kTimerAfs[] = {
    {'A', 1, 5, &I::tim15, kChN, 0},  {'A', 2, 5, &I::tim15, kCh, 0},
    {'A', 3, 5, &I::tim15, kCh, 1},   {'A', 4, 4, &I::tim14, kCh, 0},
    {'A', 6, 1, &I::tim3, kCh, 0},    {'A', 6, 2, &I::tim1, kBk, 0},
    {'A', 6, 5, &I::tim16, kCh, 0},   {'A', 7, 1, &I::tim3, kCh, 1},
    {'A', 7, 2, &I::tim1, kChN, 0},   {'A', 7, 4, &I::tim14, kCh, 0},
    {'A', 7, 5, &I::tim17, kCh, 0},   {'A', 8, 2, &I::tim1, kCh, 0},
    {'A', 9, 2, &I::tim1, kCh, 1},    {'A', 9, 5, &I::tim15, kBk, 0},
    {'A', 10, 2, &I::tim1, kCh, 2},   {'A', 10, 5, &I::tim17, kBk, 0},
    {'A', 11, 2, &I::tim1, kCh, 3},   {'B', 0, 1, &I::tim3, kCh, 2},
    {'B', 0, 2, &I::tim1, kChN, 1},   {'B', 1, 0, &I::tim14, kCh, 0},
    {'B', 1, 1, &I::tim3, kCh, 3},    {'B', 1, 2, &I::tim1, kChN, 2},
    {'B', 3, 1, &I::tim1, kCh, 1},    {'B', 4, 1, &I::tim3, kCh, 0},
    {'B', 4, 5, &I::tim17, kBk, 0},   {'B', 5, 1, &I::tim3, kCh, 1},
    {'B', 5, 2, &I::tim16, kBk, 0},   {'B', 6, 1, &I::tim1, kCh, 2},
    {'B', 6, 2, &I::tim16, kChN, 0},  {'B', 7, 2, &I::tim17, kChN, 0},
    {'B', 8, 2, &I::tim16, kCh, 0},   {'B', 8, 5, &I::tim15, kBk, 0},
    {'B', 9, 2, &I::tim17, kCh, 0},   {'B', 12, 2, &I::tim1, kBk, 0},
    {'B', 12, 5, &I::tim15, kBk, 0},  {'B', 13, 2, &I::tim1, kChN, 0},
    {'B', 13, 5, &I::tim15, kChN, 0}, {'B', 14, 2, &I::tim1, kChN, 1},
    {'B', 14, 5, &I::tim15, kCh, 0},  {'B', 15, 2, &I::tim1, kChN, 2},
    {'B', 15, 4, &I::tim15, kChN, 0}, {'B', 15, 5, &I::tim15, kCh, 1},
    {'C', 1, 2, &I::tim15, kCh, 0},   {'C', 2, 2, &I::tim15, kCh, 1},
    {'C', 6, 1, &I::tim3, kCh, 0},    {'C', 7, 1, &I::tim3, kCh, 1},
    {'C', 8, 1, &I::tim3, kCh, 2},    {'C', 8, 2, &I::tim1, kCh, 0},
    {'C', 9, 1, &I::tim3, kCh, 3},    {'C', 9, 2, &I::tim1, kCh, 1},
    {'C', 10, 2, &I::tim1, kCh, 2},   {'C', 11, 2, &I::tim1, kCh, 3},
    {'C', 12, 2, &I::tim14, kCh, 0},  {'C', 13, 2, &I::tim1, kBk, 0},
    {'C', 15, 2, &I::tim15, kBk, 0},  {'D', 0, 2, &I::tim16, kCh, 0},
    {'D', 1, 2, &I::tim17, kCh, 0},   {'D', 2, 2, &I::tim1, kChN, 0},
    {'D', 3, 2, &I::tim1, kChN, 1},   {'D', 4, 2, &I::tim1, kChN, 2},
    {'D', 5, 2, &I::tim1, kBk, 0},    {'F', 0, 2, &I::tim14, kCh, 0},
    {'F', 1, 2, &I::tim15, kChN, 0},
};

// Outputs reach their pins in alternate mode; CHx pins also feed the channel's input TIx (input
// capture, slave modes, encoder) and BKIN pins the break input.
void wire_timer_pins(Board::Impl& b) {
  for (const TimerAf& t : kTimerAfs) {
    Gpio& port = b.port(t.port);
    Tim& timer = b.*t.timer;
    const unsigned ch = t.channel;
    switch (t.kind) {
      case TimerPin::kChannel:
        port.connect_af_output(t.pin, t.af, timer.output(ch));
        port.connect_af_input(
            t.pin, t.af, [&timer, ch](bool level) { timer.input(ch, level); }, false);
        break;
      case TimerPin::kComplementary:
        port.connect_af_output(t.pin, t.af, timer.complementary_output(ch));
        break;
      case TimerPin::kBreak:
        port.connect_af_input(t.pin, t.af, [&timer](bool level) { timer.break_input(level); });
        break;
    }
  }
}

}  // namespace

// DMAMUX request lines (facts §2.5) and trigger inputs (§2.6), and DMAMUX channel c onto DMA1
// channel c + 1. SPI, I2C and the other USARTs' lines (10-19, 50-51, 54-57) join as those blocks
// get models.
void wire_dma(Board::Impl& b) {
  struct Line {
    unsigned id;
    DmaRequest* request;
  };
  const Line lines[] = {
      {5, &b.adc.dma()},
      {20, &b.tim1.channel_dma(0)},
      {21, &b.tim1.channel_dma(1)},
      {22, &b.tim1.channel_dma(2)},
      {23, &b.tim1.channel_dma(3)},
      {24, &b.tim1.trigger_dma()},
      {25, &b.tim1.update_dma()},
      {32, &b.tim3.channel_dma(0)},
      {33, &b.tim3.channel_dma(1)},
      {34, &b.tim3.channel_dma(2)},
      {35, &b.tim3.channel_dma(3)},
      {36, &b.tim3.trigger_dma()},
      {37, &b.tim3.update_dma()},
      {38, &b.tim6.update_dma()},
      {39, &b.tim7.update_dma()},
      {40, &b.tim15.channel_dma(0)},
      {41, &b.tim15.channel_dma(1)},
      {42, &b.tim15.trigger_dma()},
      {43, &b.tim15.update_dma()},
      {44, &b.tim16.channel_dma(0)},
      {45, &b.tim16.commutation_dma()},
      {46, &b.tim16.update_dma()},
      {47, &b.tim17.channel_dma(0)},
      {48, &b.tim17.commutation_dma()},
      {49, &b.tim17.update_dma()},
      {52, &b.usart2.rx_dma()},
      {53, &b.usart2.tx_dma()},
  };
  for (const Line& l : lines) b.dmamux.connect_request(l.id, *l.request);
  for (unsigned line = 0; line < 16; ++line) b.dmamux.connect_trigger(line, b.exti.line(line));
  b.dmamux.connect_trigger(22, b.tim14.compare_event(0));  // TIM14_OC
  for (unsigned c = 0; c < Dmamux::kChannels; ++c)
    b.dmamux.channel_request(c).connect([&b, c](const bool& level) { b.dma1.request(c, level); });
  b.dma1.on_acknowledge([&b](unsigned c) { b.dmamux.acknowledge(c); });
  b.dma1.on_complete([&b](unsigned c) { b.dmamux.complete(c); });
  b.dmamux.irq().connect([&b](const bool& level) { b.dma1.shared_overrun(level); });
}

// One function because it is the board's one wiring table, read row by row: split over
// functions it would no longer show the whole board in one place.
void wire_board(Board::Impl& b) {  // NOLINT(readability-function-size): the wiring table
  // --- memory map: base, model, clock enable and reset bit ------------------------------------
  const std::vector<BusSlot> memory_map = {
      {Rcc::kBase, &b.rcc, kNoGate, 0, 0},
      {FlashInterface::kBase, &b.flash, Rcc::AHBENR, Rcc::AHBRSTR, Rcc::kFlashEn},
      {Pwr::kBase, &b.pwr, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kPwrEn},
      {Syscfg::kBase, &b.syscfg, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kSyscfgEn},
      {Dbg::kBase, &b.dbg, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kDbgEn},
      {kGpioABase, &b.gpioa, Rcc::IOPENR, Rcc::IOPRSTR, Rcc::kGpioAEn},
      {kGpioBBase, &b.gpiob, Rcc::IOPENR, Rcc::IOPRSTR, Rcc::kGpioBEn},
      {kGpioCBase, &b.gpioc, Rcc::IOPENR, Rcc::IOPRSTR, Rcc::kGpioCEn},
      {kGpioDBase, &b.gpiod, Rcc::IOPENR, Rcc::IOPRSTR, Rcc::kGpioDEn},
      {kGpioFBase, &b.gpiof, Rcc::IOPENR, Rcc::IOPRSTR, Rcc::kGpioFEn},
      {Exti::kBase, &b.exti, kNoGate, 0, 0},
      {0x4002'0000, &b.dma1, Rcc::AHBENR, Rcc::AHBRSTR, Rcc::kDma1En},
      {0x4002'0800, &b.dmamux, Rcc::AHBENR, Rcc::AHBRSTR, Rcc::kDma1En},  // DMA1EN clocks both
      {0x4001'2C00, &b.tim1, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kTim1En},
      {0x4000'0400, &b.tim3, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kTim3En},
      {0x4000'1000, &b.tim6, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kTim6En},
      {0x4000'1400, &b.tim7, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kTim7En},
      {0x4000'2000, &b.tim14, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kTim14En},
      {0x4001'4000, &b.tim15, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kTim15En},
      {0x4001'4400, &b.tim16, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kTim16En},
      {0x4001'4800, &b.tim17, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kTim17En},
      {Adc::kBase, &b.adc, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kAdcEn},
      {kUsart2Base, &b.usart2, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kUsart2En},
      {kIwdgBase, &b.iwdg, kNoGate, 0, 0},
      {kCrcBase, &b.crc, Rcc::AHBENR, Rcc::AHBRSTR, Rcc::kCrcEn},
      {kWwdgBase, &b.wwdg, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kWwdgEn},
  };
  for (const BusSlot& slot : memory_map) {
    b.board.bus().map(slot.base, slot.device->size(), *slot.device);
    if (slot.enable != kNoGate)
      slot.device->set_clock_gate(b.rcc.enable_register(slot.enable), slot.bit);
  }
  b.rcc.on_peripheral_reset([memory_map](std::uint32_t reg, std::uint32_t asserted) {
    for (const BusSlot& slot : memory_map)
      if (slot.enable != kNoGate && slot.reset == reg && (asserted & slot.bit) != 0)
        slot.device->reset();
  });

  // --- interrupts: model output -> NVIC input ------------------------------------------------
  const IrqLine interrupts[] = {
      {&b.wwdg.irq(), kWwdgIrq},                                        // WWDG (0)
      {&b.rcc.irq(), 4},                                                // RCC
      {&b.exti.irq(Exti::kLines0To1), Exti::kIrq[Exti::kLines0To1]},    // EXTI0_1 (5)
      {&b.exti.irq(Exti::kLines2To3), Exti::kIrq[Exti::kLines2To3]},    // EXTI2_3 (6)
      {&b.exti.irq(Exti::kLines4To15), Exti::kIrq[Exti::kLines4To15]},  // EXTI4_15 (7)
      {&b.dma1.irq(0), 9},                                              // DMA1_Channel1
      {&b.dma1.irq(1), 10},                                             // DMA1_Channel2_3
      {&b.dma1.irq(2), 11},              // DMA1_Channel4_5_6_7 and DMAMUX overrun
      {&b.adc.irq(), Adc::kIrq},         // ADC1 (12)
      {&b.tim1.update_irq_line(), 13},   // TIM1_BRK_UP_TRG_COM
      {&b.tim1.compare_irq_line(), 14},  // TIM1_CC
      {&b.tim3.irq(), 16},               // TIM3
      {&b.tim6.irq(), 17},               // TIM6
      {&b.tim7.irq(), 18},               // TIM7
      {&b.tim14.irq(), 19},              // TIM14
      {&b.tim15.irq(), 20},              // TIM15
      {&b.tim16.irq(), 21},              // TIM16
      {&b.tim17.irq(), 22},              // TIM17
      {&b.usart2.irq(), kUsart2Irq},     // USART2 (28)
  };
  IrqSink& nvic = b.board.irqs();
  for (const IrqLine& i : interrupts) {
    const unsigned irq = i.irq;
    i.line->connect([&nvic, irq](const bool& level) { nvic.set_irq_level(irq, level); });
  }

  // --- clocks: RCC's named clocks -> the blocks' clock inputs -------------------------------
  const ClockWire clocks[] = {
      {&b.rcc.usart2_clock(), &b.usart2.kernel_clock()},  // CCIPR.USART2SEL
      {&b.rcc.adc_clock(), &b.adc.kernel_clock()},        // CCIPR.ADCSEL
      {&b.rcc.lsi_oscillator(), &b.iwdg.lsi()},           // LSI, started by the IWDG
  };
  for (const ClockWire& c : clocks) c.input->connect(*c.source);

  // --- pins: every pin feeds EXTI (by EXTICR) and the board's pin history --------------------
  for (Gpio* g : {&b.gpioa, &b.gpiob, &b.gpioc, &b.gpiod, &b.gpiof})
    for (unsigned n = 0; n < 16; ++n)
      g->pin(n).connect([&b, g, n](const bool& level) {
        b.exti.pin_changed(Gpio::port_code(g->port()), n, level);
        b.pin_changed(g->port(), n, level);
      });

  // --- alternate functions --------------------------------------------------------------------
  b.gpioa.connect_af_output(2, 1, b.usart2.tx());                                  // PA2 AF1 TX
  b.gpioa.connect_af_input(3, 1, [&b](bool level) { b.usart2.rx_input(level); });  // PA3 AF1 RX
  wire_timer_pins(b);
  wire_dma(b);

  // --- ADC hardware triggers (CFGR1.EXTSEL) --------------------------------------------------
  b.adc.connect_trigger(0, b.tim1.trgo2());
  b.adc.connect_trigger(1, b.tim1.compare_event(3));  // TIM1_CC4
  b.adc.connect_trigger(3, b.tim3.trgo());
  b.adc.connect_trigger(4, b.tim15.trgo());
  b.adc.connect_trigger(5, b.tim6.trgo());
  b.adc.connect_trigger(7, b.exti.line(11));

  // --- analogue: ADC1_IN1 on PA1 ---------------------------------------------------------------
  // VREF+ is the board's supply rail.
  static_assert(Adc::kVref == board::kSupplyVolts);
  b.adc.connect_input(board::kPotAdcChannel, b.pot);

  // --- the parts of the board ----------------------------------------------------------------
  // LD4 on PA5: the LED sees the pin level (Board::led_on).
  // B1 on PC13, to ground, with the board's pull-up.
  Gpio& b1 = b.port(board::kB1.port);
  b.button.connect([&b1](bool level) { b1.drive_external(board::kB1.number, level); });
  b1.drive_external(board::kB1.number, b.button.level());
  // Potentiometer wiper on PA1.
  Gpio& pot = b.port(board::kPot.port);
  b.pot.connect([&b, &pot](const double& volts) {
    pot.drive_external(board::kPot.number, volts > board::kSupplyVolts / 2);
    if (++b.pot_changes_made <= b.pot_changes_heard) return;  // replayed after a restore
    b.pot_changes_heard = b.pot_changes_made;
    for (auto& listener : b.pot_listeners) listener(b.board.scheduler().now(), volts);
  });
  pot.drive_external(board::kPot.number, false);
  // Serial terminal: its receive input on PA2, its transmit output on PA3.
  Gpio& tx = b.port(board::kTx.port);
  Gpio& rx = b.port(board::kRx.port);
  tx.drive_external(board::kTx.number, true);
  tx.pin(board::kTx.number).connect([&b](const bool& level) { b.terminal.line_changed(level); });
  b.terminal.connect([&rx](bool level) { rx.drive_external(board::kRx.number, level); });
  rx.drive_external(board::kRx.number, true);
  // PWM meter on PA8, with TIM1's period boundaries.
  b.port(board::kPwmOut.port).pin(board::kPwmOut.number).connect([&b](const bool& level) {
    b.pwm.level_changed(b.board.scheduler().now(), level);
  });
  b.tim1.on_period([&b](bool running) { b.pwm.boundary(b.board.scheduler().now(), running); });
}

}  // namespace sim
