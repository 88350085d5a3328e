#include "sim/run/meters.hpp"

#include <algorithm>

#include "sim/board/facts.hpp"

namespace sim {

Meters::Meters(Board& board) {
  board.on_pin_change([this](const PinChange& change) { pin_changed(change); });
  board.on_pwm_period([this](const PwmPeriod& period) { pwm_period(period); });
  board.on_serial_byte([this](const SerialByte& byte) { serial_byte(byte.value); });
}

void Meters::pin_changed(const PinChange& change) {
  if (change.pin != board::kLd4) return;
  ++ld4_toggles_;
  ld4_edges_[0] = ld4_edges_[1];
  ld4_edges_[1] = change.time;
}

void Meters::pwm_period(const PwmPeriod& period) {
  ++pwm_periods_;
  last_period_ = period;
  duty_low_ = std::min(duty_low_, period.duty_percent());
  duty_high_ = std::max(duty_high_, period.duty_percent());
}

void Meters::serial_byte(std::uint8_t byte) {
  ++serial_bytes_;
  last_serial_ = byte;
  tail_.push_back(static_cast<char>(byte));
  if (tail_.size() > kSerialTail) tail_.pop_front();
  unshown_ += static_cast<char>(byte);
}

std::string Meters::serial_tail(std::size_t length) const {
  length = std::min(length, tail_.size());
  return std::string(tail_.end() - static_cast<std::ptrdiff_t>(length), tail_.end());
}

std::string Meters::taken_serial_tail() const {
  const std::size_t taken = tail_.size() - std::min(unshown_.size(), tail_.size());
  return std::string(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(taken));
}

std::string Meters::take_serial() {
  std::string bytes;
  bytes.swap(unshown_);
  return bytes;
}

}  // namespace sim
