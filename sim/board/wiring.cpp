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

}  // namespace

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
      {Tim1::kBase, &b.tim1, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kTim1En},
      {Tim6::kBase, &b.tim6, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kTim6En},
      {Adc::kBase, &b.adc, Rcc::APBENR2, Rcc::APBRSTR2, Rcc::kAdcEn},
      {kUsart2Base, &b.usart2, Rcc::APBENR1, Rcc::APBRSTR1, Rcc::kUsart2En},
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
      {&b.rcc.irq(), 4},                                                // RCC
      {&b.exti.irq(Exti::kLines0To1), Exti::kIrq[Exti::kLines0To1]},    // EXTI0_1 (5)
      {&b.exti.irq(Exti::kLines2To3), Exti::kIrq[Exti::kLines2To3]},    // EXTI2_3 (6)
      {&b.exti.irq(Exti::kLines4To15), Exti::kIrq[Exti::kLines4To15]},  // EXTI4_15 (7)
      {&b.adc.irq(), Adc::kIrq},                                        // ADC1 (12)
      {&b.tim1.update_irq_line(), Tim1::kUpdateIrq},                    // TIM1_BRK_UP_TRG_COM (13)
      {&b.tim1.compare_irq_line(), Tim1::kCompareIrq},                  // TIM1_CC (14)
      {&b.tim6.irq(), Tim6::kIrq},                                      // TIM6 (17)
      {&b.usart2.irq(), kUsart2Irq},                                    // USART2 (28)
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
  b.gpioa.connect_af_output(8, 2, b.tim1.oc1());                                   // PA8 AF2 CH1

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
