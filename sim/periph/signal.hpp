// Wires between models and board parts: a Signal holds a value and tells every connected listener
// when it changes, never when set() repeats the current value.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "sim/util/state_archive.hpp"

namespace sim {

template <typename T>
class Signal {
 public:
  using Listener = std::function<void(const T&)>;

  Signal() = default;
  explicit Signal(T initial) : value_(std::move(initial)) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  const T& value() const { return value_; }
  // Restoring sets the value without telling the listeners: their own state is restored too.
  void state(StateArchive& archive) { archive(value_); }
  void connect(Listener listener) { listeners_.push_back(std::move(listener)); }
  void set(const T& next) {
    if (next == value_) return;
    value_ = next;
    for (auto& listener : listeners_) listener(value_);
  }

 private:
  T value_{};
  std::vector<Listener> listeners_;
};

// A peripheral's output onto a pin: whether it drives the pin at all, and the level it drives.
struct Drive {
  bool enabled = false;
  bool level = false;
  bool operator==(const Drive&) const = default;
};

}  // namespace sim
