// The bus clocks of the chip as the RCC model computes them, and the flash wait states as the
// flash interface reads them. The core and the models read their bus clock here and are told when
// it changes. Until an RCC model drives it, everything runs at 16 MHz (HSI16). Clocks that only
// some blocks take (kernel clock selections, LSI, LSE) are named sources the wiring connects to
// each block's clock input (clock_input.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/util/state_archive.hpp"

namespace sim {

struct ClockState {
  std::uint32_t sysclk_hz = 16'000'000;
  std::uint32_t hclk_hz = 16'000'000;      // core, AHB, SysTick
  std::uint32_t pclk_hz = 16'000'000;      // APB
  std::uint32_t tim_pclk_hz = 16'000'000;  // APB timer clock (x2 when PPRE divides)
  unsigned flash_latency = 0;              // FLASH_ACR.LATENCY wait states
  bool flash_cache = true;                 // FLASH_ACR.ICEN, on from reset
  bool flash_prefetch = false;             // FLASH_ACR.PRFTEN
  bool operator==(const ClockState&) const = default;
  // Field by field: the padding after the flags is not state.
  void state(StateArchive& archive) {
    archive(sysclk_hz, hclk_hz, pclk_hz, tim_pclk_hz, flash_latency, flash_cache, flash_prefetch);
  }
};

class Clocks {
 public:
  const ClockState& state() const { return state_; }

  // Publishes new values; listeners run only when something changed. A core clock of 0 Hz is
  // never published (nothing could run or count at it): it stops the clocks instead.
  void set(const ClockState& next) {
    if (next.hclk_hz == 0) {
      stop("the core clock (HCLK) would be 0 Hz");
      return;
    }
    if (next == state_) return;
    state_ = next;
    for (auto& listener : listeners_) listener(state_);
  }

  // The firmware chose a clock setting the chip cannot run (a 0 Hz system clock): the state
  // stays as it was and the system ends its run, like a lockup. `why` says what was written.
  void stop(std::string why) {
    if (!stopped_.empty()) return;
    stopped_ = std::move(why);
    for (auto& listener : stop_listeners_) listener(stopped_);
  }
  const std::string& stopped() const { return stopped_; }  // "" while the clocks run
  // A system reset starts the clocks again from their reset state.
  void reset() {
    stopped_.clear();
    set(ClockState{});
  }
  // Restoring does not tell the listeners: the core and the models restore their own copies.
  void state(StateArchive& archive) { archive(state_, stopped_); }

  void on_change(std::function<void(const ClockState&)> listener) {
    listeners_.push_back(std::move(listener));
  }
  void on_stop(std::function<void(const std::string&)> listener) {
    stop_listeners_.push_back(std::move(listener));
  }

 private:
  ClockState state_;
  std::string stopped_;
  std::vector<std::function<void(const ClockState&)>> listeners_;
  std::vector<std::function<void(const std::string&)>> stop_listeners_;
};

}  // namespace sim
