// What a timeline picture of a run needs, gathered while the board runs: B1 and LD4 levels, PA8's
// duty per PWM period, PA1 in volts, USART2's TX bytes and the bytes the terminal sent into RX,
// each with their text, and the times checks passed or failed. Memory stays
// bounded however long the run: each lane keeps a fixed number of time buckets (a bucket holds
// the value at its start and end, its range and whether it changed), and when a run without a
// window outgrows them, neighbouring buckets merge and each covers twice the time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.hpp"

namespace sim {

struct TimelineBucket {
  double first = 0, last = 0, min = 0, max = 0;
  bool known = false;    // a value was known in this bucket (the duty is not before a period)
  bool changed = false;  // the value moved within the bucket (or became known)
};

// One lane's buckets. The value at any time is known to a bucket's width.
class TimelineLane {
 public:
  TimelineLane(std::size_t buckets, std::optional<double> initial);
  // The value becomes `value` in bucket `index` (never before the lane's last index).
  void set(std::size_t index, double value);
  void extend_to(std::size_t index);  // buckets up to `index` hold the current value
  void restart(double value);         // nothing recorded yet: the lane starts at `value`
  void halve();                       // pairs of buckets merge; the second half is empty again
  const std::vector<TimelineBucket>& buckets() const { return buckets_; }
  std::optional<double> current() const { return current_; }

 private:
  TimelineBucket constant() const;

  std::vector<TimelineBucket> buckets_;
  std::size_t open_ = 0;  // the bucket the lane's time is in
  std::optional<double> current_;
};

// A burst of serial bytes (a status message), as sent: spaces, line ends and control bytes kept.
struct TimelineText {
  Picos start = 0;
  Picos end = 0;
  std::string text;
};

// One direction of the serial line: byte counts per bucket and the texts.
struct TimelineSerial {
  std::vector<std::uint32_t> bytes;
  std::vector<TimelineText> texts;
  Picos last_byte = 0;
  bool have_byte = false;
};

// Where a check passed or failed.
struct TimelineMark {
  Picos time = 0;
  bool passed = false;
  std::string label;
};

// `text` as the picture shows it: LF as \u21B5, CR as \u2190, other control bytes as \u00B7, each
// one character wide; bytes from 0x80 on are taken as UTF-8 (a byte that is not, as \u00B7).
std::string visible_serial_text(const std::string& text);

class Timeline {
 public:
  static constexpr std::size_t kBuckets = 4096;
  static constexpr std::size_t kMaxTexts = 1024;

  // Follows `board` from now on; with a window, only what falls into [first, second) is kept.
  Timeline(Board& board, std::optional<std::pair<Picos, Picos>> window);
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // The run ended at `end`: the lanes are filled up to it.
  void finish(Picos end);
  // A check passed or failed at `time`; marks outside the span shown are dropped.
  void mark(Picos time, bool passed, std::string label);

  // The span the picture shows: the window (cut at the run's end), or the whole run.
  Picos start() const { return origin_; }
  Picos end() const { return end_; }
  Picos bucket_width() const { return width_; }

  const TimelineLane& button() const { return lanes_[0]; }  // PC13 level
  const TimelineLane& led() const { return lanes_[1]; }     // PA5 level
  const TimelineLane& duty() const { return lanes_[2]; }    // percent
  const TimelineLane& volts() const { return lanes_[3]; }
  const std::vector<std::uint32_t>& serial_bytes() const { return tx_.bytes; }  // per bucket
  const std::vector<TimelineText>& texts() const { return tx_.texts; }
  const TimelineSerial& tx() const { return tx_; }
  const TimelineSerial& rx() const { return rx_; }  // what the terminal sent into PA3
  const std::vector<TimelineMark>& marks() const { return marks_; }

 private:
  // The bucket of `t`, growing the buckets if needed; nullopt outside the window.
  std::optional<std::size_t> place(Picos t);
  void record(std::size_t lane, Picos t, double value);
  void serial_byte(TimelineSerial& lane, const SerialByte& byte);

  std::optional<std::pair<Picos, Picos>> window_;
  Picos origin_ = 0;
  Picos width_ = 0;
  Picos end_ = 0;
  std::vector<TimelineLane> lanes_;
  TimelineSerial tx_, rx_;
  std::vector<TimelineMark> marks_;
  std::optional<double> last_duty_;
};

}  // namespace sim
