// Keeps a run to real time (or a multiple of it): after each slice, how long the front end should
// wait (sleeping, or serving its sockets meanwhile) before the next one. One lag policy for every
// front end: a run behind the wall clock by more than kMaxLag (a slow host, a stopped process)
// does not race to catch up but is paced from where it stands.
#pragma once

#include <chrono>

#include "sim/time/scheduler.hpp"

namespace sim {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kMaxLag = std::chrono::milliseconds(200);

  // Pacing starts over: the simulated time `now` is the wall clock's now. `factor` is simulated
  // seconds per real second; 0 runs as fast as the host allows.
  void restart(Picos now, double factor = 1);
  double factor() const { return factor_; }

  // How long to wait, with the run at simulated time `now`; zero when it is on time or behind.
  Clock::duration wait(Picos now);

 private:
  double factor_ = 1;
  Clock::time_point wall_anchor_ = Clock::now();
  Picos sim_anchor_ = 0;
};

}  // namespace sim
