// Asynchronous serial frames as a line carries them: start bit 0, data bits LSB first, an optional
// parity bit, stop bits 1. Shared by the USART model and the board's serial terminal, which both
// time a frame in half bits (for the 0.5 and 1.5 stop-bit settings) and sample it at mid-bit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/time/scheduler.hpp"
#include "sim/util/state_archive.hpp"

namespace sim {

struct UartFormat {
  unsigned data_bits = 8;    // data bits without parity
  unsigned parity = 0;       // 0 none, 1 even, 2 odd
  unsigned stop_halves = 2;  // stop length in half bits
  // Half bits from the start edge to the end of the stop bits.
  unsigned frame_halves() const { return 2 * (1 + data_bits + (parity ? 1 : 0)) + stop_halves; }
  // Bits before the stop bits: start, data, parity.
  unsigned bits_before_stop() const { return 1 + data_bits + (parity ? 1 : 0); }
};

// Half-bit timing of a line: half bit h after `start` lies at start + h * num / den seconds.
struct BitClock {
  std::uint64_t num = 0;
  std::uint64_t den = 0;
  bool valid() const { return num != 0 && den != 0; }
  Picos at(Picos start, std::uint64_t halves) const {
    const auto product = static_cast<unsigned __int128>(halves) * num * kPicosPerSecond;
    return start + static_cast<Picos>(product / den);
  }
};

// Bit levels of a frame before its stop bits, start bit first.
inline unsigned frame_levels(const UartFormat& format, std::uint16_t data,
                             std::array<bool, 12>& levels) {
  unsigned n = 0;
  levels[n++] = false;
  unsigned ones = 0;
  for (unsigned i = 0; i < format.data_bits; ++i) {
    const bool one = ((data >> i) & 1) != 0;
    ones += one;
    levels[n++] = one;
  }
  if (format.parity != 0) levels[n++] = format.parity == 1 ? (ones & 1) != 0 : (ones & 1) == 0;
  return n;
}

// The level history of a line from the start edge of a frame, for sampling at mid-bit.
class LineRecorder {
 public:
  void clear(Picos start, bool level) {
    edges_.clear();
    edges_.push_back({start, level});
  }
  void edge(Picos t, bool level) { edges_.push_back({t, level}); }
  void state(StateArchive& archive) { archive(edges_); }
  bool level_at(Picos t) const {
    bool level = edges_.empty() ? true : edges_.front().level;
    for (const auto& e : edges_) {
      if (e.time > t) break;
      level = e.level;
    }
    return level;
  }

 private:
  struct Edge {
    Picos time;
    bool level;
    void state(StateArchive& archive) { archive(time, level); }  // fields, not the padding
  };
  std::vector<Edge> edges_;
};

struct DecodedFrame {
  std::uint16_t data = 0;
  bool start_ok = false;  // the start bit still read 0 at its middle
  bool framing_error = false;
  bool parity_error = false;
};

inline DecodedFrame decode_frame(const LineRecorder& line, Picos start, const BitClock& clock,
                                 const UartFormat& format) {
  DecodedFrame frame;
  const auto sample = [&](unsigned bit_index) {
    return line.level_at(clock.at(start, 2 * bit_index + 1));
  };
  frame.start_ok = !sample(0);
  unsigned ones = 0;
  for (unsigned i = 0; i < format.data_bits; ++i) {
    const bool one = sample(1 + i);
    ones += one;
    if (one) frame.data |= static_cast<std::uint16_t>(1u << i);
  }
  if (format.parity != 0) {
    const bool parity = sample(1 + format.data_bits);
    const bool expected = format.parity == 1 ? (ones & 1) != 0 : (ones & 1) == 0;
    frame.parity_error = parity != expected;
  }
  frame.framing_error = !sample(format.bits_before_stop());
  return frame;
}

}  // namespace sim
