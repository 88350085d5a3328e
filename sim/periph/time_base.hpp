// The counter of an STM32 timer, edge-aligned up or down, derived from time instead of ticked:
// it remembers CNT and the prescaler phase at an anchor instant and computes both at any later
// instant from the timer clock. Owners re-anchor it on every change of clock, prescaler,
// auto-reload or CNT, and restart it at each overflow, so no period ever spans a change.
//
// Model choice: in up-counting, a CNT above ARR counts on to 0xFFFF and wraps to 0 as an
// overflow.
#pragma once

#include <cstdint>

#include "sim/time/event_slot.hpp"
#include "sim/time/scheduler.hpp"
#include "sim/util/state_archive.hpp"

namespace sim {

class TimeBase {
 public:
  explicit TimeBase(Scheduler& scheduler) : scheduler_(scheduler) {}

  // Back to a stopped counter at 0 (the clock stays).
  void reset();
  void set_clock(std::uint64_t hz);
  // Prescaler, auto-reload and direction in force from now on (the shadow registers).
  void configure(std::uint32_t psc, std::uint32_t arr, bool down);
  void set_running(bool running);
  bool running() const { return running_; }
  bool down() const { return down_; }
  std::uint32_t arr() const { return arr_; }
  void state(StateArchive& archive) {
    archive(hz_, tick_ps_, psc_, arr_, down_, running_, anchor_, count_, phase_);
  }

  // CNT now.
  std::uint32_t count() const;
  // A software write of CNT; the prescaler phase is kept.
  void set_count(std::uint32_t value);
  // CNT to 0 (ARR when counting down) and the prescaler phase to 0, now: UG and every overflow.
  void restart();

  // When the counter next overflows (or underflows); kNever while it does not count.
  Picos overflow_time() const;
  // When CNT next becomes `value` before the overflow, if that is at or after the anchor;
  // kNever otherwise. The caller decides whether an instant equal to now is still to come.
  Picos time_of_count(std::uint32_t value) const;

 private:
  struct Position {
    std::uint32_t count;
    std::uint32_t phase;
  };
  Position position(Picos t) const;
  void rebase();
  std::uint32_t top() const { return !down_ && count_ > arr_ ? 0xFFFF : arr_; }
  Picos after_ticks(std::uint64_t ticks) const;

  std::uint64_t elapsed_ticks(Picos duration) const {
    return tick_ps_ != 0 ? duration / tick_ps_ : picos_to_cycles(duration, hz_);
  }

  Scheduler& scheduler_;
  std::uint64_t hz_ = 0;
  Picos tick_ps_ = 0;  // the tick in whole picoseconds, or 0 when it is not a whole number
  std::uint32_t psc_ = 0;
  std::uint32_t arr_ = 0xFFFF;
  bool down_ = false;
  bool running_ = false;
  Picos anchor_ = 0;
  std::uint32_t count_ = 0;  // CNT at the anchor
  std::uint32_t phase_ = 0;  // prescaler counter at the anchor, 0..PSC
};

}  // namespace sim
