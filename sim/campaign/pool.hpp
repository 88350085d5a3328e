// The local engine: a bounded pool of child processes, one `nivara-sim run` per case, each with
// its wall time-out. A run that ends with a verdict (exit 0, 1, 2, 3, 42) is never run again; one
// killed by a signal or by its wall time-out is an infrastructure failure and is run again, up to
// the campaign's retries.
#pragma once

#include <functional>
#include <vector>

#include "sim/campaign/campaign.hpp"
#include "sim/campaign/results.hpp"

namespace sim::campaign {

struct PoolSettings {
  unsigned jobs = 1;
  double wall_timeout_s = 600;
  unsigned retries = 2;
  // Polled between waits: true ends the pool, killing the runs in flight (they are not reported).
  std::function<bool()> stop_requested;
};

// Runs `cases`, calling `done` with each result as it comes (in the order they finish). Returns
// false if stopped before every case was done.
bool run_pool(const std::vector<const Case*>& cases, const PoolSettings& settings,
              const std::function<void(const Result&)>& done);

}  // namespace sim::campaign
