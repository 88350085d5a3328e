// One run of an image on the board: timed inputs on the event queue, pacing to real time, the
// serial text as it arrives, and on a terminal the live status line and keys.
#pragma once

#include <cstdio>
#include <string>

#include "sim/app/options.hpp"
#include "sim/board/board.hpp"
#include "sim/scenario/runner.hpp"

namespace sim::app {

// How long a run without a limit lasts when nobody is at a terminal to end it.
constexpr Picos kHeadlessDuration = picos_from_s(3);

// Runs the board (loaded and reset) until a limit, a stop of the core, `q` or a signal; prints
// the stop line and the summary to `out`. Returns the exit status: 0 for a limit, BKPT or quit,
// 1 for a lockup, 130 when stopped by a signal.
// With `checks` (started by the caller), the run ends when they pass or fail: 0, or 3 for a
// failed check; a run that reaches a limit or its time-out with checks still waiting returns
// options.timeout_exit_code.
int run_session(Board& board, const Options& options, bool interactive, std::FILE* out,
                ScenarioRunner* checks = nullptr);

// Serves one GDB session on 127.0.0.1:options.gdb_port (the timed inputs apply as the debugger
// lets time run); returns the exit status.
int serve_debugger(Board& board, const Options& options);

}  // namespace sim::app
