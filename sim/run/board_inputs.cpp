#include "sim/run/board_inputs.hpp"

namespace sim {

void apply_input(Board& board, const TimedInput& input) {
  switch (input.kind) {
    case InputKind::kPress:
      board.press_button();
      break;
    case InputKind::kRelease:
      board.release_button();
      break;
    case InputKind::kAdc:
      board.set_pot_code(static_cast<std::uint16_t>(input.value));
      break;
    case InputKind::kVolts:
      board.set_pot_volts(input.value);
      break;
    case InputKind::kSend:
      for (const char byte : input.text) board.serial_send(static_cast<std::uint8_t>(byte));
      break;
  }
}

void schedule_inputs(Board& board, const std::vector<TimedInput>& inputs) {
  // After the other events due at the same time: as an input given by hand between two runs.
  for (const TimedInput& input : inputs) {
    board.scheduler().at_last(input.time, [&board, input] { apply_input(board, input); });
  }
}

}  // namespace sim
