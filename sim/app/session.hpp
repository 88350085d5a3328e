// One run of an image on the board: timed inputs on the event queue, pacing to real time, the
// serial text as it arrives, and on a terminal the live status line and keys.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "sim/app/options.hpp"
#include "sim/board/board.hpp"
#include "sim/debug/gdb_server.hpp"
#include "sim/elf/elf.hpp"
#include "sim/run/run.hpp"
#include "sim/scenario/runner.hpp"

namespace sim::app {

// How long a run without a limit lasts when nobody is at a terminal to end it.
constexpr Picos kHeadlessDuration = picos_from_s(3);

// Looks at the run's other outputs (the traces): "" while they are fine, otherwise one line
// naming the output and the reason. Checked between slices, so a failing output ends the run
// at once rather than after it.
using OutputCheck = std::function<std::string()>;

// Runs the board of `run` (loaded and reset) until a limit, a stop of the core, `q`, a signal or a
// failed output; prints the stop line and the summary to `out`. Returns the exit status
// (ExitStatus): 0 for a limit, BKPT or quit, 1 for a lockup, 2 when `out` or another output could
// not be written (one line on stderr says which and why), 130 when stopped by a signal. Memory
// stays flat however long the run: the summary is made from the run's meters. With `checks`
// (started by the caller), the run ends when they pass or fail: 0, or 3 for a failed check; a run
// that reaches a limit or its time-out with checks still waiting returns options.timeout_exit_code.
int run_session(Run& run, const Options& options, bool interactive, std::FILE* out,
                const OutputCheck& outputs, ScenarioRunner* checks = nullptr);

// Listens on 127.0.0.1:options.gdb_port before anything is written; a port that cannot be used
// (in use, not permitted) throws UsageError.
std::unique_ptr<GdbServer> listen_for_debugger(Board& board, const Options& options);

// Serves one GDB session (the timed inputs apply as the debugger lets time run); returns the
// exit status: 0 when the debugger leaves, 2 when an output fails, 130 after a signal (a running
// target is reported to the debugger as ended).
int serve_debugger(Run& run, GdbServer& server, const Options& options, const OutputCheck& outputs);

// Serves the board as a page on 127.0.0.1:options.web_port until stopped; returns the exit status.
int serve_web_page(const ElfImage& image, const Options& options);

}  // namespace sim::app
