// Timed inputs put to the board: the one place that turns an input into a board action, used by
// the command line, the terminal keys, the browser page and scenario replays alike, so a run
// driven by hand and its saved scenario act on the board the same way.
#pragma once

#include <vector>

#include "sim/board/board.hpp"
#include "sim/run/inputs.hpp"

namespace sim {

// Acts at once (the input's time is not looked at).
void apply_input(Board& board, const TimedInput& input);

// Each input on the board's event queue at its time, acting after the other events due then, as
// an input given by hand between two runs does; inputs in the past act on the next run. Inputs at
// the same time act in the order given.
void schedule_inputs(Board& board, const std::vector<TimedInput>& inputs);

}  // namespace sim
