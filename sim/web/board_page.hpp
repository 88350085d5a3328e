// `nivara-sim run IMAGE --web PORT`: the board as a page at http://127.0.0.1:PORT/, run at the
// speed the page picks until the process is stopped (or a simulated time limit is reached).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/web/live_run.hpp"
#include "sim/web/server.hpp"

namespace sim::web {

struct PageOptions {
  std::uint16_t port = 0;  // 0: a free port
  std::string image_name;  // shown on the page and in saved scenarios
  std::vector<TimedInput> inputs;
  bool fast = false;              // start at "max" instead of real time
  std::optional<Picos> duration;  // end the run at this simulated time
  LiveRun::RunFactory make_run;
  std::function<bool()> stop_requested;  // a signal: the run ends with kExitSignal
  std::function<bool()> quit_requested;  // `q` on the terminal: the run ends with kExitOk
  std::FILE* out = stdout;               // the URL, and the stop line at the end
};

// Serves the page and runs the board; returns the exit status (kExitOk at the time limit or a
// quit, kExitSignal when stopped by a signal). Throws ListenError when the port cannot be had.
int serve_board_page(const PageOptions& options);

}  // namespace sim::web
