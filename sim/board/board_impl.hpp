// What a Board holds: the peripheral models, the board parts and the observations. Private to
// sim/board; wiring.cpp connects it all, board.cpp implements the Board API over it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/board/parts.hpp"
#include "sim/periph/adc.hpp"
#include "sim/periph/crc.hpp"
#include "sim/periph/dbg.hpp"
#include "sim/periph/dma.hpp"
#include "sim/periph/dmamux.hpp"
#include "sim/periph/exti.hpp"
#include "sim/periph/flash_if.hpp"
#include "sim/periph/gpio.hpp"
#include "sim/periph/iwdg.hpp"
#include "sim/periph/pwr.hpp"
#include "sim/periph/rcc.hpp"
#include "sim/periph/signal.hpp"
#include "sim/periph/syscfg.hpp"
#include "sim/periph/tim.hpp"
#include "sim/periph/usart.hpp"
#include "sim/periph/wwdg.hpp"

namespace sim {

struct Board::Impl {
  explicit Impl(Board& board);

  Board& board;
  FaultKnobs faults;
  PeriphContext context;

  // The models, each built from the context above (members are built in this order); a new
  // model is one more line here and its rows in wiring.cpp.
  Rcc rcc{context};
  FlashInterface flash{context};
  Pwr pwr{context};
  Syscfg syscfg{context};
  Dbg dbg{context};
  Gpio gpioa{'A', context}, gpiob{'B', context}, gpioc{'C', context}, gpiod{'D', context},
      gpiof{'F', context};
  Exti exti{context};
  Tim tim1{Tim::kAdvanced, "TIM1", context};
  Tim tim3{Tim::kGeneral, "TIM3", context};
  Tim tim6{Tim::kBasic, "TIM6", context};
  Tim tim7{Tim::kBasic, "TIM7", context};
  Tim tim14{Tim::kOneChannel, "TIM14", context};
  Tim tim15{Tim::kTwoChannelComp, "TIM15", context};
  Tim tim16{Tim::kOneChannelComp, "TIM16", context};
  Tim tim17{Tim::kOneChannelComp, "TIM17", context};
  Dma dma1{context, board.bus()};
  Dmamux dmamux{context};
  Adc adc{context};
  Usart usart2{"USART2", context};
  Iwdg iwdg{context};
  Wwdg wwdg{context};
  Crc crc{context};

  Signal<double> pot{0.0};
  PushButton button{board.scheduler()};
  SerialTerminal terminal{board.scheduler()};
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
