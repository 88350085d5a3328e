// SysTick (0xE000E010): a 24-bit down-counter at the core clock (CLKSOURCE = 1) or at HCLK/8
// (CLKSOURCE = 0, the STM32 reference clock). Nothing ticks per cycle: the counter is an anchor
// (value at a time) from which CVR is computed on read, and one scheduled event per wrap sets
// COUNTFLAG and pends the exception when TICKINT is set.
#pragma once

#include "sim/bus/device.hpp"
#include "sim/bus/diagnostics.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/time/clocks.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

class SysTick final : public Device {
 public:
  static constexpr std::uint32_t kBase = 0xE000'E010;
  static constexpr std::uint32_t kSize = 0x10;
  // SKEW set, TENMS = 10 ms of HCLK/8 at 16 MHz - 1 (model choice; the G0 value is unconfirmed).
  static constexpr std::uint32_t kCalib = 0x4000'4E1F;

  SysTick(Scheduler& scheduler, Clocks& clocks, ExceptionState& exceptions,
          Diagnostics& diagnostics);

  const char* name() const override { return "SysTick"; }
  bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
  // A CSR read with COUNTFLAG set clears it; the other reads have no effect.
  std::optional<std::uint32_t> peek(std::uint32_t offset, unsigned size) override;
  bool write(std::uint32_t offset, unsigned size, std::uint32_t value) override;
  void reset() override;
  void state(StateArchive& archive) override {
    archive(csr_, countflag_, reload_, anchor_value_, anchor_time_, hz_, event_);
  }
  // CVR is derived from time and never steady; a CSR read is steady once COUNTFLAG is clear (the
  // read clears it); RVR and CALIB hold still.
  bool steady(std::uint32_t offset, unsigned size, bool write) const override;

 private:
  bool enabled() const { return csr_ & 1; }
  std::uint64_t counting_hz() const;
  std::uint64_t elapsed() const;  // counter clocks since the anchor
  std::uint32_t value_after(std::uint64_t clocks) const;
  std::uint32_t current() const;
  void rebase();  // anchor at now with the current value
  void schedule();
  void wrapped(std::uint64_t at_clock);

  Scheduler& scheduler_;
  Clocks& clocks_;
  ExceptionState& exceptions_;
  Diagnostics& diagnostics_;
  std::uint32_t csr_ = 0;  // ENABLE, TICKINT, CLKSOURCE
  bool countflag_ = false;
  bool csr_read_took_flag_ = false;
  std::uint32_t reload_ = 0;
  std::uint32_t anchor_value_ = 0;
  Picos anchor_time_ = 0;
  std::uint64_t hz_ = 16'000'000;
  Scheduler::EventId event_ = 0;
};

}  // namespace sim
