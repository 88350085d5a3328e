// The parts of the board outside the chip: the push-button with its bounce, the serial terminal
// on the USART2 pins, the PWM meter on PA8 and the pin history. Each works on plain signals
// (levels in, drives out), so the wiring table alone says where it sits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/periph/uart_frame.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

// B1: a contact to ground with a pull-up, so the pin reads 1 released and 0 pressed.
class PushButton {
 public:
  explicit PushButton(Scheduler& scheduler);
  // The contact's side of the pin: told the level the button holds the pin at.
  void connect(std::function<void(bool)> drive) { drive_ = std::move(drive); }
  void press(const BounceTrain& bounce) { start(true, bounce); }
  void release(const BounceTrain& bounce) { start(false, bounce); }
  bool pressed() const { return pressed_; }
  bool level() const { return level_; }
  void state(StateArchive& archive) { archive(edge_event_, edge_times_, next_, pressed_, level_); }

 private:
  void start(bool press, const BounceTrain& bounce);
  void next_edge();
  void set_level(bool level);

  Scheduler& scheduler_;
  std::function<void(bool)> drive_;
  EventSlot edge_event_;
  std::vector<Picos> edge_times_;  // absolute times of the edges still to come
  std::size_t next_ = 0;
  bool pressed_ = false;
  bool level_ = true;
};

// A terminal on the serial pins: decodes the chip's TX line at its own baud rate (8N1, sampled at
// mid-bit, as a real receiver does) and sends bytes back on the chip's RX line, typed ones and,
// when asked, random ones.
class SerialTerminal {
 public:
  explicit SerialTerminal(Scheduler& scheduler);
  // The terminal's transmit output onto the chip's RX pin.
  void connect(std::function<void(bool)> drive_rx) { drive_rx_ = std::move(drive_rx); }
  void set_baud(std::uint32_t baud);
  void line_changed(bool level);  // the chip's TX pin
  void send(std::uint8_t byte);
  // Random bytes at a mean of `per_second` (0 stops them), each one frame after the last plus an
  // exponential pause, byte and pause drawn from `seed` and the byte's number.
  void send_random(double per_second, std::uint64_t seed);
  void clear_history() { bytes_.clear(); }
  void keep_history(bool keep) { keep_history_ = keep; }
  void abandon_frame();
  const std::vector<SerialByte>& bytes() const { return bytes_; }
  std::vector<SerialByte>& history() { return bytes_; }
  void on_byte(std::function<void(const SerialByte&)> listener) {
    listeners_.push_back(std::move(listener));
  }
  // Hears each byte sent to the chip as its frame begins, with the time its stop bit ends.
  void on_sent(std::function<void(const SerialByte&)> listener) {
    sent_listeners_.push_back(std::move(listener));
  }
  void new_timeline() { heard_ = delivered_; }
  // The received bytes are history, which Board cuts back itself.
  void state(StateArchive& archive) {
    archive(clock_, format_, line_, receiving_, start_, recorder_, decode_event_, outgoing_, steps_,
            step_, send_event_, delivered_, random_rate_, random_key_, random_sent_, random_event_);
  }

 private:
  void start_frame(Picos t);
  void finish_frame();
  void send_next();
  void send_step();
  void send_random_byte();

  Scheduler& scheduler_;
  std::function<void(bool)> drive_rx_;
  BitClock clock_;
  UartFormat format_;
  // Receiving from the chip.
  bool line_ = true;
  bool receiving_ = false;
  Picos start_ = 0;
  LineRecorder recorder_;
  EventSlot decode_event_;
  std::vector<SerialByte> bytes_;
  bool keep_history_ = true;
  std::vector<std::function<void(const SerialByte&)>> listeners_;
  // Listeners hear each byte once: bytes that a restored machine decodes again are not repeated.
  std::uint64_t delivered_ = 0;  // bytes decoded since construction (state)
  std::uint64_t heard_ = 0;      // bytes the listeners have been told of (not state)
  // Sending to the chip.
  std::deque<std::uint8_t> outgoing_;
  std::vector<std::pair<Picos, bool>> steps_;
  std::size_t step_ = 0;
  EventSlot send_event_;
  std::vector<std::function<void(const SerialByte&)>> sent_listeners_;
  // Random bytes to the chip.
  double random_rate_ = 0;
  std::uint64_t random_key_ = 0;
  std::uint64_t random_sent_ = 0;
  EventSlot random_event_;
};

// Duty and period of PA8 per TIM1 counter period: the timer says where periods begin, the pin
// says how long it was high within each.
class PwmMeter {
 public:
  void boundary(Picos now, bool running);
  void level_changed(Picos now, bool level);
  void clear() { periods_.clear(); }
  void keep_history(bool keep) { keep_history_ = keep; }
  void restart(bool level);
  const std::vector<PwmPeriod>& periods() const { return periods_; }
  void on_period(std::function<void(const PwmPeriod&)> listener) {
    listeners_.push_back(std::move(listener));
  }
  void new_timeline() { heard_ = measured_; }
  // The periods are history, which Board cuts back itself.
  void state(StateArchive& archive) {
    archive(open_, level_, start_, high_, high_since_, measured_);
  }
  std::vector<PwmPeriod>& history() { return periods_; }

 private:
  std::vector<PwmPeriod> periods_;
  bool keep_history_ = true;
  std::vector<std::function<void(const PwmPeriod&)>> listeners_;
  // Listeners hear each period once, as with the terminal's bytes.
  std::uint64_t measured_ = 0;  // state
  std::uint64_t heard_ = 0;     // not state
  bool open_ = false;
  bool level_ = false;
  Picos start_ = 0;
  Picos high_ = 0;
  Picos high_since_ = 0;
};

}  // namespace sim
