// Timed inputs put to the board: the one place that turns an input into a board action, used by
// the command line, the terminal keys, the browser page and scenario replays alike, so a run
// driven by hand and its saved scenario act on the board the same way.
#pragma once

#include <vector>

#include "sim/board/board.hpp"
#include "sim/trace/inputs.hpp"

namespace sim {

// Acts at once (the input's time is not looked at).
void apply_input(Board& board, const TimedInput& input);

// Each input on the board's event queue at its time (inputs in the past act on the next run).
void schedule_inputs(Board& board, const std::vector<TimedInput>& inputs);

}  // namespace sim
