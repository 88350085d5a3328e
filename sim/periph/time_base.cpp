#include "sim/periph/time_base.hpp"

namespace sim {

void TimeBase::reset() {
  psc_ = 0;
  arr_ = 0xFFFF;
  down_ = false;
  running_ = false;
  anchor_ = scheduler_.now();
  count_ = phase_ = 0;
}

TimeBase::Position TimeBase::position(Picos t) const {
  if (!running_ || hz_ == 0 || t <= anchor_) return {count_, phase_};
  const std::uint64_t ticks = phase_ + elapsed_ticks(t - anchor_);
  const std::uint64_t divider = std::uint64_t{psc_} + 1;
  std::uint64_t counts = ticks / divider;
  const auto phase = static_cast<std::uint32_t>(ticks % divider);
  // Normally the owner restarts the counter at each overflow; wrap anyway if asked past it.
  if (down_) {
    if (counts <= count_) return {static_cast<std::uint32_t>(count_ - counts), phase};
    counts -= std::uint64_t{count_} + 1;
    return {static_cast<std::uint32_t>(arr_ - counts % (std::uint64_t{arr_} + 1)), phase};
  }
  const std::uint64_t to_wrap = std::uint64_t{top()} - count_ + 1;
  if (counts < to_wrap) return {static_cast<std::uint32_t>(count_ + counts), phase};
  counts -= to_wrap;
  return {static_cast<std::uint32_t>(counts % (std::uint64_t{arr_} + 1)), phase};
}

void TimeBase::rebase() {
  const Picos now = scheduler_.now();
  const Position p = position(now);
  count_ = p.count;
  phase_ = p.phase;
  anchor_ = now;
}

void TimeBase::set_clock(std::uint64_t hz) {
  if (hz == hz_) return;
  rebase();
  hz_ = hz;
  tick_ps_ = hz != 0 && kPicosPerSecond % hz == 0 ? kPicosPerSecond / hz : 0;
}

void TimeBase::configure(std::uint32_t psc, std::uint32_t arr, bool down) {
  rebase();
  psc_ = psc;
  arr_ = arr;
  down_ = down;
  if (phase_ > psc_) phase_ = 0;
}

void TimeBase::set_running(bool running) {
  if (running == running_) return;
  rebase();
  running_ = running;
}

std::uint32_t TimeBase::count() const {
  return position(scheduler_.now()).count;
}

void TimeBase::set_count(std::uint32_t value) {
  rebase();
  count_ = value & 0xFFFF;
}

void TimeBase::restart() {
  anchor_ = scheduler_.now();
  count_ = down_ ? arr_ : 0;
  phase_ = 0;
}

Picos TimeBase::after_ticks(std::uint64_t ticks) const {
  return anchor_ + (tick_ps_ != 0 ? ticks * tick_ps_ : cycles_to_picos_ceil(ticks, hz_));
}

Picos TimeBase::overflow_time() const {
  if (!running_ || hz_ == 0) return kNever;
  const std::uint64_t divider = std::uint64_t{psc_} + 1;
  const std::uint64_t counts =
      down_ ? std::uint64_t{count_} + 1 : std::uint64_t{top()} - count_ + 1;
  return after_ticks(counts * divider - phase_);
}

Picos TimeBase::time_of_count(std::uint32_t value) const {
  if (!running_ || hz_ == 0) return kNever;
  const std::uint64_t divider = std::uint64_t{psc_} + 1;
  if (value == count_) return phase_ == 0 ? anchor_ : kNever;
  std::uint64_t counts = 0;
  if (down_) {
    if (value > count_) return kNever;
    counts = count_ - value;
  } else {
    if (value < count_ || value > top()) return kNever;
    counts = value - count_;
  }
  return after_ticks(counts * divider - phase_);
}

}  // namespace sim
