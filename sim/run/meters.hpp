// What a run's front ends show and check, measured once as the board runs: LD4's toggles and half
// period, the PWM's last period with its duty range, the serial line's count and tail. The
// summary, the status line, the scenario steps and the page all read these. Only running figures
// are kept, so an hour of serial text and PWM periods costs nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "sim/board/board.hpp"

namespace sim {

class Meters {
 public:
  static constexpr std::size_t kSerialTail = 16 * 1024;  // the last bytes of the serial text kept

  // Listens to `board` from now on; the board must not call its listeners after this is gone.
  explicit Meters(Board& board);
  Meters(const Meters&) = delete;
  Meters& operator=(const Meters&) = delete;

  // LD4 (PA5).
  std::uint64_t ld4_toggles() const { return ld4_toggles_; }
  // The last two LD4 edges, older first: the time between them is its half period.
  const std::optional<Picos>& ld4_previous_edge() const { return ld4_edges_[0]; }
  const std::optional<Picos>& ld4_last_edge() const { return ld4_edges_[1]; }

  // The PWM output (PA8), per counter period.
  std::uint64_t pwm_periods() const { return pwm_periods_; }
  const std::optional<PwmPeriod>& last_pwm_period() const { return last_period_; }
  unsigned duty_low() const { return duty_low_; }  // over every period so far
  unsigned duty_high() const { return duty_high_; }

  // The serial text (TX, PA2).
  std::uint64_t serial_bytes() const { return serial_bytes_; }
  std::uint8_t last_serial_byte() const { return last_serial_; }  // '\n' before the first
  // The last `length` bytes (at most kSerialTail).
  std::string serial_tail(std::size_t length = kSerialTail) const;
  // The bytes since the last call, for the one front end that shows the text as it comes.
  std::string take_serial();
  // The tail without the bytes take_serial() has not handed out yet.
  std::string taken_serial_tail() const;

 private:
  void pin_changed(const PinChange& change);
  void pwm_period(const PwmPeriod& period);
  void serial_byte(std::uint8_t byte);

  std::uint64_t ld4_toggles_ = 0;
  std::optional<Picos> ld4_edges_[2];
  std::uint64_t pwm_periods_ = 0;
  std::optional<PwmPeriod> last_period_;
  unsigned duty_low_ = 100;
  unsigned duty_high_ = 0;
  std::uint64_t serial_bytes_ = 0;
  std::uint8_t last_serial_ = '\n';
  std::deque<char> tail_;
  std::string unshown_;
};

}  // namespace sim
