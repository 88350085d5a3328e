// What a Board holds: the peripheral models, the board parts and the observations. Private to
// sim/board; wiring.cpp connects it all, board.cpp implements the Board API over it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/board/parts.hpp"
#include "sim/periph/adc.hpp"
#include "sim/periph/dbg.hpp"
#include "sim/periph/dma.hpp"
#include "sim/periph/dmamux.hpp"
#include "sim/periph/exti.hpp"
#include "sim/periph/flash_if.hpp"
#include "sim/periph/gpio.hpp"
#include "sim/periph/pwr.hpp"
#include "sim/periph/rcc.hpp"
#include "sim/periph/signal.hpp"
#include "sim/periph/syscfg.hpp"
#include "sim/periph/tim.hpp"
#include "sim/periph/usart.hpp"

namespace sim {

struct Board::Impl {
  explicit Impl(Board& board);

  Board& board;
  FaultKnobs faults;
  PeriphContext context;

  Rcc rcc;
  FlashInterface flash;
  Pwr pwr;
  Syscfg syscfg;
  Dbg dbg;
  Gpio gpioa, gpiob, gpioc, gpiod, gpiof;
  Exti exti;
  Tim tim1, tim3, tim6, tim7, tim14, tim15, tim16, tim17;
  Dma dma1;
  Dmamux dmamux;
  Adc adc;
  Usart usart2;

  Signal<double> pot{0.0};
  PushButton button;
  SerialTerminal terminal;
  PwmMeter pwm;

  std::optional<std::uint64_t> seed;
  BounceTrain default_bounce;
  BounceTrain bounce_of(const BounceTrain& given) const;

  bool keep_history = true;
  std::vector<PinChange> history;
  // Histories since reset and the count of resets, for cutting them back on restore.
  std::uint64_t resets = 0;
  // Listeners hear each change once: changes a restored machine makes again are not repeated.
  std::uint64_t pin_changes_made = 0, pin_changes_heard = 0;
  std::uint64_t pot_changes_made = 0, pot_changes_heard = 0;
  std::vector<std::function<void(const PinChange&)>> pin_listeners;
  std::vector<std::function<void(Picos, double)>> pot_listeners;

  Gpio& port(char letter);
  void pin_changed(char port, unsigned n, bool level);
  void state(StateArchive& archive);
};

// Connects models, bus, NVIC and parts as the board is built (wiring.cpp).
void wire_board(Board::Impl& board);

}  // namespace sim
