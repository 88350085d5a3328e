// `nivara-sim campaign`: runs a campaign file's cases on this machine, or lists them, runs one, or
// reports on result files, for any engine that runs the cases elsewhere (a CI matrix, Dask).
#pragma once

namespace sim::campaign {

// argv[0] is "campaign"; `simulator` is how this program was started (argv[0] of every case).
// Returns the exit status: 0 every case passed, 3 some case did not, 2 bad input, 130 interrupted.
int campaign_command(int argc, const char* const argv[], const char* simulator);

}  // namespace sim::campaign
