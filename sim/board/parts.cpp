#include "sim/board/parts.hpp"

#include <algorithm>
#include <cmath>

#include "sim/util/splitmix.hpp"

namespace sim {

// --- push-button -------------------------------------------------------------------------------

PushButton::PushButton(Scheduler& scheduler)
    : scheduler_(scheduler), edge_event_(scheduler, [this] { next_edge(); }) {}

void PushButton::set_level(bool level) {
  level_ = level;
  if (drive_) drive_(level);
}

void PushButton::start(bool press, const BounceTrain& bounce) {
  pressed_ = press;
  edge_event_.cancel();
  edge_times_.clear();
  next_ = 0;
  const Picos now = scheduler_.now();
  edge_times_.push_back(now);
  const unsigned extra = bounce.spacing == 0 ? 0 : bounce.edges + (bounce.edges & 1);
  Picos t = now;
  for (unsigned i = 0; i < extra; ++i) {
    Picos gap = bounce.spacing;
    if (bounce.seed != 0)
      gap = bounce.spacing / 2 + splitmix(bounce.seed + i) % (bounce.spacing + 1);
    t += gap;
    edge_times_.push_back(t);
  }
  next_edge();
}

void PushButton::next_edge() {
  const Picos now = scheduler_.now();
  while (next_ < edge_times_.size() && edge_times_[next_] <= now) {
    // Edge 0 reaches the new state, then the contact alternates and ends in it again.
    const bool closed = (next_ % 2 == 0) == pressed_;
    set_level(!closed);
    ++next_;
  }
  if (next_ < edge_times_.size()) edge_event_.at(edge_times_[next_]);
}

// --- serial terminal ---------------------------------------------------------------------------

SerialTerminal::SerialTerminal(Scheduler& scheduler)
    : scheduler_(scheduler),
      decode_event_(scheduler, [this] { finish_frame(); }),
      send_event_(scheduler, [this] { send_step(); }),
      random_event_(scheduler, [this] { send_random_byte(); }) {
  set_baud(Board::kTerminalBaud);
}

void SerialTerminal::set_baud(std::uint32_t baud) {
  clock_ = {1, 2ULL * baud};
}

void SerialTerminal::abandon_frame() {
  decode_event_.cancel();
  receiving_ = false;
}

void SerialTerminal::start_frame(Picos t) {
  receiving_ = true;
  start_ = t;
  recorder_.clear(t, false);
  decode_event_.at(clock_.at(t, format_.frame_halves()));
}

void SerialTerminal::line_changed(bool level) {
  if (level == line_) return;
  line_ = level;
  const Picos now = scheduler_.now();
  if (!receiving_) {
    if (!level) start_frame(now);
    return;
  }
  // A start bit after the middle of our stop bit: the sender is a little fast. Close the frame.
  if (!level && now >= clock_.at(start_, format_.frame_halves() - 1)) {
    finish_frame();
    start_frame(now);
    return;
  }
  recorder_.edge(now, level);
}

void SerialTerminal::finish_frame() {
  decode_event_.cancel();
  receiving_ = false;
  const DecodedFrame frame = decode_frame(recorder_, start_, clock_, format_);
  if (frame.start_ok) {
    SerialByte byte{clock_.at(start_, format_.frame_halves()),
                    static_cast<std::uint8_t>(frame.data), frame.framing_error};
    if (keep_history_) bytes_.push_back(byte);
    if (++delivered_ > heard_) {
      heard_ = delivered_;
      for (auto& listener : listeners_) listener(byte);
    }
  }
  // A line still low after the frame (a break) starts nothing until it rises and falls again.
}

void SerialTerminal::send(std::uint8_t byte) {
  outgoing_.push_back(byte);
  if (!send_event_.pending() && step_ >= steps_.size()) send_next();
}

void SerialTerminal::send_next() {
  steps_.clear();
  step_ = 0;
  if (outgoing_.empty()) return;
  const std::uint8_t byte = outgoing_.front();
  outgoing_.pop_front();
  std::array<bool, 12> levels{};
  const unsigned n = frame_levels(format_, byte, levels);
  const Picos t0 = scheduler_.now();
  bool level = true;
  for (unsigned i = 0; i < n; ++i) {
    if (levels[i] != level) steps_.push_back({clock_.at(t0, 2 * i), levels[i]});
    level = levels[i];
  }
  if (!level) steps_.push_back({clock_.at(t0, 2 * n), true});
  steps_.push_back({clock_.at(t0, format_.frame_halves()), true});  // end of the stop bit
  for (auto& listener : sent_listeners_) listener({steps_.back().first, byte, false});
  send_step();
}

void SerialTerminal::send_step() {
  const Picos now = scheduler_.now();
  while (step_ < steps_.size() && steps_[step_].first <= now) {
    const bool level = steps_[step_++].second;
    if (drive_rx_) drive_rx_(level);
  }
  if (step_ < steps_.size())
    send_event_.at(steps_[step_].first);
  else
    send_next();
}

void SerialTerminal::send_random(double per_second, std::uint64_t seed) {
  random_rate_ = per_second;
  random_key_ = splitmix(seed ^ 0x5E41'A1B7'7E5B'0000ULL);
  random_sent_ = 0;
  random_event_.cancel();
  if (per_second > 0) random_event_.at(scheduler_.now());
}

// The pause keeps the mean rate at or below the line's: at the line's byte rate the bytes follow
// each other with none.
void SerialTerminal::send_random_byte() {
  const std::uint64_t k = random_sent_++;
  send(static_cast<std::uint8_t>(splitmix(random_key_ ^ (2 * k))));
  const Picos now = scheduler_.now();
  const Picos frame = clock_.at(now, format_.frame_halves()) - now;
  const double mean = std::max(0.0, 1e12 / random_rate_ - double(frame));
  const double pause = -std::log1p(-unit_draw(random_key_ ^ (2 * k + 1))) * mean;
  random_event_.at(now + frame + static_cast<Picos>(std::llround(pause)));
}

// --- PWM meter ---------------------------------------------------------------------------------

void PwmMeter::restart(bool level) {
  open_ = false;
  level_ = level;
}

void PwmMeter::boundary(Picos now, bool running) {
  if (open_) {
    if (level_) high_ += now - high_since_;
    if (now > start_) {
      const PwmPeriod period{start_, now - start_, high_};
      if (keep_history_) periods_.push_back(period);
      if (++measured_ > heard_) {
        heard_ = measured_;
        for (auto& listener : listeners_) listener(period);
      }
    }
  }
  open_ = running;
  start_ = high_since_ = now;
  high_ = 0;
}

void PwmMeter::level_changed(Picos now, bool level) {
  if (open_ && level_) high_ += now - high_since_;
  high_since_ = now;
  level_ = level;
}

}  // namespace sim
