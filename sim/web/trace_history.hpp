// What the browser board keeps of its traced pins: their recent changes (LD4, PWM, TX, RX, B1 and
// the potentiometer's volts), for the frames, for a page opened later and for the page's VCD
// download. Bounded: past kMaxChanges the oldest go, and the levels before the oldest kept
// change are remembered, so the history always starts from known levels.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "sim/board/board.hpp"

namespace sim::web {

class TraceHistory {
 public:
  static constexpr std::size_t kMaxChanges = 200'000;
  static constexpr std::size_t kMaxBytes = 20'000;  // TX bytes kept, for the lane's labels
  // The traced signals, named as in the VCD trace of a terminal run; the last is analogue.
  static constexpr std::array<const char*, 6> kNames = {"PA5", "PA8", "PA2", "PA3", "PC13", "PA1"};
  static constexpr std::size_t kAnalog = 5;

  struct Change {
    Picos time;
    std::uint8_t signal;  // index into kNames
    double value;         // 0 or 1, or volts
  };
  struct Byte {
    Picos time;  // end of the stop bit
    std::uint8_t value;
  };

  // Follows `board` from its levels now.
  explicit TraceHistory(Board& board);

  // Changes and bytes are numbered from the run's start; these say where the kept ones begin
  // and end, so a frame can take what came since the last one.
  std::uint64_t end() const { return first_ + changes_.size(); }
  std::uint64_t first() const { return first_; }
  const Change& at(std::uint64_t number) const { return changes_[number - first_]; }
  std::uint64_t bytes_end() const { return first_byte_ + bytes_.size(); }
  std::uint64_t first_byte() const { return first_byte_; }
  const Byte& byte_at(std::uint64_t number) const { return bytes_[number - first_byte_]; }

  // The values of every signal just before change `number`.
  std::array<double, kNames.size()> values_before(std::uint64_t number) const;

  // The kept history as VCD (sim/trace's writer), on to `end`. Before its oldest change the
  // trace shows the levels that held then.
  std::string vcd(Picos end) const;

 private:
  void add(Picos time, std::size_t signal, double value);

  std::deque<Change> changes_;
  std::uint64_t first_ = 0;
  std::array<double, kNames.size()> before_{};  // values before the oldest kept change
  std::deque<Byte> bytes_;
  std::uint64_t first_byte_ = 0;
};

}  // namespace sim::web
