// The exit statuses of a run, for every front end (the command line, `--gdb`, `--web`); README's
// list is kept to this one.
#pragma once

#include <string>

namespace sim {

enum ExitStatus : int {
  kExitOk = 0,             // the limit, a BKPT, `q`, or the debugger detached
  kExitFault = 1,          // the firmware stopped the core: lockup, or a clock the chip cannot run
  kExitBadInput = 2,       // a bad argument or input file, or an output that cannot be written
  kExitCheckFailed = 3,    // a check of the run failed (a scenario step, --fail-text)
  kExitHaltedWaiting = 4,  // the firmware ran a BKPT while checks were still waiting
  // and --timeout-exit-code (42 unless set): the run timed out with checks still waiting
  kExitSignal = 130,  // ended by SIGINT, SIGTERM or SIGHUP
};

// Why a run ended, in the words of its stop line, and the exit status that goes with it.
struct Ending {
  std::string why;
  int status = kExitOk;
  bool halted = false;  // the firmware ran a BKPT
};

}  // namespace sim
