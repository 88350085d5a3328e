// One run of an image on the board: timed inputs on the event queue, pacing to real time, the
// serial text as it arrives, and on a terminal the live status line and keys.
#pragma once

#include <cstdio>
#include <string>

#include "sim/app/options.hpp"
#include "sim/board/board.hpp"
#include "sim/elf/elf.hpp"

namespace sim::app {

// How long a run without a limit lasts when nobody is at a terminal to end it.
constexpr Picos kHeadlessDuration = picos_from_s(3);

// Runs the board (loaded and reset) until a limit, a stop of the core, `q` or a signal; prints
// the stop line and the summary to `out`. Returns the exit status: 0 for a limit, BKPT or quit,
// 1 for a lockup, 130 when stopped by a signal.
int run_session(Board& board, const Options& options, bool interactive, std::FILE* out);

// Serves one GDB session on 127.0.0.1:options.gdb_port (the timed inputs apply as the debugger
// lets time run); returns the exit status.
int serve_debugger(Board& board, const Options& options);

// Serves the board as a page on 127.0.0.1:options.web_port until stopped; returns the exit status.
int serve_web_page(const ElfImage& image, const Options& options);

}  // namespace sim::app
