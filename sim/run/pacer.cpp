#include "sim/run/pacer.hpp"

namespace sim {

void Pacer::restart(Picos now, double factor) {
  factor_ = factor;
  wall_anchor_ = Clock::now();
  sim_anchor_ = now;
}

Pacer::Clock::duration Pacer::wait(Picos now) {
  if (factor_ == 0) return Clock::duration::zero();
  const auto simulated = std::chrono::duration<double>(seconds_of(now - sim_anchor_) / factor_);
  const auto due = wall_anchor_ + std::chrono::duration_cast<Clock::duration>(simulated);
  const auto wall = Clock::now();
  if (due > wall) return due - wall;
  if (wall - due > kMaxLag) restart(now, factor_);  // the host cannot keep up: pace from here on
  return Clock::duration::zero();
}

}  // namespace sim
