#include "sim/trace/board_inputs.hpp"

#include <memory>

namespace sim {
namespace {

// Inputs given by hand (the terminal keys, the browser page) act between runs, after every event
// due by then. A scheduled input waits behind the events due at its own time in the same way, so
// a run driven by hand and its saved scenario act at the same point of the simulation.
void apply_after_due_events(Board& board, std::shared_ptr<const std::vector<TimedInput>> group) {
  Scheduler& scheduler = board.scheduler();
  if (scheduler.next_due() <= scheduler.now()) {
    scheduler.at(scheduler.now(), [&board, group] { apply_after_due_events(board, group); });
    return;
  }
  for (const TimedInput& input : *group) apply_input(board, input);
}

}  // namespace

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

void schedule_inputs(Board& board, std::vector<TimedInput> inputs) {
  // Inputs at one time go as one group, in the order given (two groups due together would wait
  // behind each other for ever).
  sort_inputs(inputs);
  for (std::size_t first = 0; first < inputs.size();) {
    std::size_t end = first + 1;
    while (end < inputs.size() && inputs[end].time == inputs[first].time) ++end;
    auto group = std::make_shared<const std::vector<TimedInput>>(inputs.begin() + first,
                                                                 inputs.begin() + end);
    board.scheduler().at(inputs[first].time,
                         [&board, group] { apply_after_due_events(board, group); });
    first = end;
  }
}

}  // namespace sim
