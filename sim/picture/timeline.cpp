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

namespace {

// The length of the valid UTF-8 character at `i` (as cairo takes it), or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0 || lead > 0xF4 || i + n > text.size()) return 0;
  std::uint32_t code = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  const bool valid = code >= least && code < 0x110000 && (code & 0xFFFFF800) != 0xD800 &&
                     (code < 0xFDD0 || code > 0xFDEF) && (code & 0xFFFE) != 0xFFFE;
  return valid ? n : 0;
}

}  // namespace

std::string visible_serial_text(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const std::size_t n = utf8_length(text, i);
      shown += n ? text.substr(i, n) : "\u00B7";
      i += n ? n : 1;
      continue;
    }
    ++i;
    if (byte == '\n') {
      shown += "\u21B5";
    } else if (byte == '\r') {
      shown += "\u2190";
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += "\u00B7";
    } else {
      shown.push_back(char(byte));
    }
  }
  return shown;
}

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
  tx_.bytes.assign(kBuckets, 0);
  rx_.bytes.assign(kBuckets, 0);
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
  board.on_serial_byte([this](const SerialByte& byte) { serial_byte(tx_, byte); });
  board.on_serial_sent([this](const SerialByte& byte) { serial_byte(rx_, byte); });
}

std::optional<std::size_t> Timeline::place(Picos t) {
  if (t < origin_) return std::nullopt;
  if (window_) {
    if (t >= window_->second) return std::nullopt;
    return std::size_t((t - origin_) / width_);
  }
  while ((t - origin_) / width_ >= kBuckets) {
    for (TimelineLane& lane : lanes_) lane.halve();
    for (auto* serial : {&tx_.bytes, &rx_.bytes}) {
      auto& bytes = *serial;
      for (std::size_t i = 0; i < kBuckets / 2; ++i) bytes[i] = bytes[2 * i] + bytes[2 * i + 1];
      std::fill(bytes.begin() + kBuckets / 2, bytes.end(), 0);
    }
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

void Timeline::serial_byte(TimelineSerial& lane, const SerialByte& byte) {
  const auto index = place(byte.time);
  if (!index) return;
  ++lane.bytes[*index];
  auto& texts = lane.texts;
  const bool joins = lane.have_byte && byte.time - lane.last_byte < kTextGap && !texts.empty();
  lane.last_byte = byte.time;
  lane.have_byte = true;
  if (!joins) {
    if (texts.size() >= kMaxTexts) {
      // Too many to show anyway: keep every other one, so what is kept stays spread over the run.
      std::vector<TimelineText> kept;
      for (std::size_t i = 0; i < texts.size(); i += 2) kept.push_back(std::move(texts[i]));
      texts = std::move(kept);
    }
    texts.push_back({byte.time, byte.time, {}});
  }
  TimelineText& text = texts.back();
  text.end = byte.time;
  if (text.text.size() < kMaxTextLength) text.text.push_back(char(byte.value));
}

void Timeline::mark(Picos time, bool passed, std::string label) {
  if (time < origin_ || (window_ && time >= window_->second) || time > end_) return;
  marks_.push_back({time, passed, std::move(label)});
}

void Timeline::finish(Picos end) {
  end_ = window_ ? std::clamp(end, window_->first, window_->second) : std::max(end, origin_);
  if (end_ == origin_) return;
  const Picos last = end_ - 1;
  if (!window_) place(last);
  const std::size_t index = std::min<std::size_t>((last - origin_) / width_, kBuckets - 1);
  for (TimelineLane& lane : lanes_) lane.extend_to(index);
}

}  // namespace sim
