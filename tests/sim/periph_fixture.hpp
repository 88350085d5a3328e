// A bench for one peripheral model at a time: scheduler, clocks, diagnostics and fault knobs, a
// bus on which each model is mapped when a test first touches it, and a clock the test moves by
// hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "sim/bus/bus.hpp"
#include "sim/bus/device.hpp"
#include "sim/bus/diagnostics.hpp"
#include "sim/periph/faults.hpp"
#include "sim/periph/register_device.hpp"
#include "sim/time/clock_input.hpp"
#include "sim/time/clocks.hpp"
#include "sim/time/scheduler.hpp"

namespace periph_test {

using sim::Picos;

class PeriphFixture : public ::testing::Test {
 protected:
  sim::Scheduler scheduler_;
  sim::Clocks clocks_;
  sim::Diagnostics diagnostics_;
  sim::FaultKnobs faults_;
  sim::ResetRequest resets_;
  sim::PeriphContext context_{scheduler_, clocks_, diagnostics_, faults_, resets_};
  sim::Bus bus_{diagnostics_};
  // The kernel clock of the block under test, as RCC's selection would drive it.
  sim::ClockSource kernel_clock_{"kernel clock", 16'000'000};

  Picos now() const { return scheduler_.now(); }
  // Runs every event up to and including `t`, then leaves the clock at `t`.
  void run_until(Picos t) {
    for (;;) {
      const Picos next = scheduler_.next_due();
      if (next > t) break;
      scheduler_.advance_to(next);
      scheduler_.run_due();
    }
    scheduler_.advance_to(t);
    scheduler_.run_due();
  }
  void run_for(Picos duration) { run_until(now() + duration); }

  // Publishes a clock tree as the RCC would: every bus and kernel clock at `hz`.
  void set_all_clocks(std::uint32_t hz) {
    sim::ClockState s = clocks_.state();
    s.sysclk_hz = s.hclk_hz = s.pclk_hz = s.tim_pclk_hz = hz;
    clocks_.set(s);
    kernel_clock_.set(hz);
  }

  // Register accesses through the bus, at the model's offset.
  std::uint32_t rd(sim::Device& d, std::uint32_t offset, unsigned size = 4) {
    std::uint32_t v = 0;
    EXPECT_TRUE(bus_.read(base_of(d) + offset, size, v));
    return v;
  }
  void wr(sim::Device& d, std::uint32_t offset, std::uint32_t value, unsigned size = 4) {
    EXPECT_TRUE(bus_.write(base_of(d) + offset, size, value));
  }
  std::uint32_t base_of(sim::Device& d) {
    const auto found = bases_.find(&d);
    if (found != bases_.end()) return found->second;
    const std::uint32_t base = next_base_;
    next_base_ += 0x1000;
    const auto* model = dynamic_cast<sim::RegisterDevice*>(&d);
    bus_.map(base, model ? model->size() : 0x400, d);
    bases_.emplace(&d, base);
    return base;
  }

  bool reported(const std::string& fragment) const {
    const auto& m = diagnostics_.messages();
    return std::any_of(m.begin(), m.end(),
                       [&](const std::string& s) { return s.find(fragment) != std::string::npos; });
  }

 private:
  std::map<const sim::Device*, std::uint32_t> bases_;
  std::uint32_t next_base_ = 0x4800'0000;  // nothing of the chip lives here
};

// Picoseconds of `cycles` at 64 MHz and at 16 MHz.
constexpr Picos at64(std::uint64_t cycles) {
  return sim::cycles_to_picos(cycles, 64'000'000);
}
constexpr Picos at16(std::uint64_t cycles) {
  return sim::cycles_to_picos(cycles, 16'000'000);
}

}  // namespace periph_test
