// The timer service task "Tmr Svc" and its command queue "TmrQ". It runs the commands that tasks
// queue for it (pended function calls) and otherwise waits on the queue.
#pragma once

namespace kernel::timers {

// Creates the queue, registers it and creates the task in the application's static memory.
// Called once as the scheduler starts.
void start_service();

}  // namespace kernel::timers
