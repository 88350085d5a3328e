#include "sim/picture/timeline.hpp"

#include <algorithm>

#include "sim/board/facts.hpp"

namespace sim {
namespace {

// Bytes closer than this belong to one text (a status message is one burst at 115200 baud).
constexpr Picos kTextGap = picos_from_ms(2);
constexpr std::size_t kMaxTextLength = 160;
// A run without a window starts with buckets this long in all and doubles them as it goes.
constexpr Picos kFirstSpan = picos_from_ms(20);

}  // namespace

TimelineLane::TimelineLane(std::size_t buckets, std::optional<double> initial)
    : buckets_(buckets), current_(initial) {
  buckets_[0] = constant();
}

TimelineBucket TimelineLane::constant() const {
  if (!current_) return {};
  return {*current_, *current_, *current_, *current_, true, false};
}

void TimelineLane::extend_to(std::size_t index) {
  index = std::min(index, buckets_.size() - 1);
  for (; open_ < index; ++open_) buckets_[open_ + 1] = constant();
}

void TimelineLane::set(std::size_t index, double value) {
  extend_to(index);
  TimelineBucket& b = buckets_[open_];
  if (!b.known) {
    b = {value, value, value, value, true, true};
  } else {
    b.changed = b.changed || value != b.last;
    b.last = value;
    b.min = std::min(b.min, value);
    b.max = std::max(b.max, value);
  }
  current_ = value;
}

void TimelineLane::restart(double value) {
  current_ = value;
  buckets_[0] = constant();
}

void TimelineLane::halve() {
  const std::size_t half = buckets_.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    const TimelineBucket a = buckets_[2 * i];
    const TimelineBucket b = 2 * i + 1 <= open_ ? buckets_[2 * i + 1] : a;
    TimelineBucket merged = a.known ? a : b;
    if (a.known && b.known) {
      merged.last = b.last;
      merged.min = std::min(a.min, b.min);
      merged.max = std::max(a.max, b.max);
      merged.changed = a.changed || b.changed || a.last != b.first;
    } else if (b.known) {
      merged.changed = true;
    }
    buckets_[i] = merged;
  }
  std::fill(buckets_.begin() + half, buckets_.end(), TimelineBucket{});
  open_ /= 2;
}

Timeline::Timeline(Board& board, std::optional<std::pair<Picos, Picos>> window) : window_(window) {
  origin_ = window ? window->first : board.now();
  const Picos span = window ? window->second - window->first : kFirstSpan;
  width_ = std::max<Picos>(1, (span + kBuckets - 1) / kBuckets);
  end_ = origin_;
  lanes_.emplace_back(kBuckets, board.pin_level(board::kB1) ? 1.0 : 0.0);
  lanes_.emplace_back(kBuckets, board.pin_level(board::kLd4) ? 1.0 : 0.0);
  lanes_.emplace_back(kBuckets, std::nullopt);
  lanes_.emplace_back(kBuckets, board.pot_volts());
  serial_.assign(kBuckets, 0);
  board.on_pin_change([this](const PinChange& change) {
    if (change.pin == board::kB1) record(0, change.time, change.level ? 1 : 0);
    if (change.pin == board::kLd4) record(1, change.time, change.level ? 1 : 0);
  });
  board.on_pwm_period([this](const PwmPeriod& period) {
    const double duty = double(period.duty_percent());
    if (last_duty_ == duty) return;
    last_duty_ = duty;
    record(2, period.start, duty);
  });
  board.on_pot_change([this](Picos time, double volts) { record(3, time, volts); });
  board.on_serial_byte([this](const SerialByte& byte) { serial_byte(byte); });
}

std::optional<std::size_t> Timeline::place(Picos t) {
  if (t < origin_) return std::nullopt;
  if (window_) {
    if (t >= window_->second) return std::nullopt;
    return std::size_t((t - origin_) / width_);
  }
  while ((t - origin_) / width_ >= kBuckets) {
    for (TimelineLane& lane : lanes_) lane.halve();
    for (std::size_t i = 0; i < kBuckets / 2; ++i) serial_[i] = serial_[2 * i] + serial_[2 * i + 1];
    std::fill(serial_.begin() + kBuckets / 2, serial_.end(), 0);
    width_ *= 2;
  }
  return std::size_t((t - origin_) / width_);
}

void Timeline::record(std::size_t lane, Picos t, double value) {
  if (const auto index = place(t)) {
    lanes_[lane].set(*index, value);
  } else if (t < origin_) {
    // Before the window: only the value the window starts with.
    lanes_[lane].restart(value);
  }
}

void Timeline::serial_byte(const SerialByte& byte) {
  const auto index = place(byte.time);
  if (!index) return;
  ++serial_[*index];
  const char c = byte.value >= 0x20 && byte.value < 0x7F ? char(byte.value) : ' ';
  const bool joins = have_byte_ && byte.time - last_byte_ < kTextGap && !texts_.empty();
  last_byte_ = byte.time;
  have_byte_ = true;
  if (!joins) {
    if (texts_.size() >= kMaxTexts) {
      // Too many to show anyway: keep every other one, so what is kept stays spread over the run.
      std::vector<TimelineText> kept;
      for (std::size_t i = 0; i < texts_.size(); i += 2) kept.push_back(std::move(texts_[i]));
      texts_ = std::move(kept);
    }
    texts_.push_back({byte.time, byte.time, {}});
  }
  TimelineText& text = texts_.back();
  text.end = byte.time;
  const bool blank = c == ' ' && (text.text.empty() || text.text.back() == ' ');
  if (!blank && text.text.size() < kMaxTextLength) text.text.push_back(c);
}

void Timeline::finish(Picos end) {
  end_ = window_ ? std::clamp(end, window_->first, window_->second) : std::max(end, origin_);
  if (end_ == origin_) return;
  const Picos last = end_ - 1;
  if (!window_) place(last);
  const std::size_t index = std::min<std::size_t>((last - origin_) / width_, kBuckets - 1);
  for (TimelineLane& lane : lanes_) lane.extend_to(index);
  for (TimelineText& text : texts_) {
    while (!text.text.empty() && text.text.back() == ' ') text.text.pop_back();
  }
}

}  // namespace sim
