// Named clocks between models: a source publishes one clock of the tree (RCC's kernel clock
// selections, LSI, LSE, the RTC clock) and a model's clock input is connected to one source by the
// board's wiring table, the way the chip's clock tree is drawn. A model reads the frequency of
// its input and is told when it changes, without knowing who drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/util/state_archive.hpp"

namespace sim {

class ClockInput;

class ClockSource {
 public:
  explicit ClockSource(const char* name, std::uint64_t hz = 0) : name_(name), hz_(hz) {}
  ClockSource(const ClockSource&) = delete;
  ClockSource& operator=(const ClockSource&) = delete;

  const char* name() const { return name_; }
  std::uint64_t hz() const { return hz_; }
  // Publishes a new frequency; the connected inputs are told only when it changed.
  void set(std::uint64_t hz);
  // The frequency is the source's own state; restoring it tells nobody (the models restore
  // what they derived from it themselves).
  void state(StateArchive& archive) { archive(hz_); }

 private:
  friend class ClockInput;
  const char* name_;
  std::uint64_t hz_;
  std::vector<ClockInput*> inputs_;
};

class ClockInput {
 public:
  explicit ClockInput(const char* name) : name_(name) {}
  ClockInput(const ClockInput&) = delete;
  ClockInput& operator=(const ClockInput&) = delete;

  const char* name() const { return name_; }
  // 0 Hz while unconnected: the clock the block would need is not there.
  std::uint64_t hz() const { return source_ != nullptr ? source_->hz() : 0; }
  bool connected() const { return source_ != nullptr; }
  // The model's handler, called after the source's frequency changed.
  void on_change(std::function<void()> handler) { handler_ = std::move(handler); }
  // The wiring: one source per input.
  void connect(ClockSource& source) {
    source_ = &source;
    source.inputs_.push_back(this);
  }

 private:
  friend class ClockSource;
  const char* name_;
  ClockSource* source_ = nullptr;
  std::function<void()> handler_;
};

inline void ClockSource::set(std::uint64_t hz) {
  if (hz == hz_) return;
  hz_ = hz;
  for (ClockInput* input : inputs_)
    if (input->handler_) input->handler_();
}

}  // namespace sim
