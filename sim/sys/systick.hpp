// SysTick (0xE000E010): a 24-bit down-counter at the core clock (CLKSOURCE = 1) or at HCLK/8
// (CLKSOURCE = 0, the STM32 reference clock). Nothing ticks per cycle: the counter is an anchor
// (value at a time) from which CVR is computed on read, and one scheduled event per wrap sets
// COUNTFLAG and pends the exception when TICKINT is set.
#pragma once

#include "sim/bus/diagnostics.hpp"
#include "sim/bus/register_block.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/time/clocks.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

class SysTick final : public RegisterBlock {
 public:
  enum : std::uint32_t { CSR = 0x0, RVR = 0x4, CVR = 0x8, CALIB = 0xC };
  static constexpr std::uint32_t kBase = 0xE000'E010;
  static constexpr std::uint32_t kSize = 0x10;
  // SKEW set, TENMS = 10 ms of HCLK/8 at 16 MHz - 1 (model choice; the G0 value is unconfirmed).
  static constexpr std::uint32_t kCalib = 0x4000'4E1F;

  SysTick(Scheduler& scheduler, Clocks& clocks, ExceptionState& exceptions,
          Diagnostics& diagnostics);

  void reset() override;
  void state(StateArchive& archive) override {
    RegisterBlock::state(archive);
    archive(csr_read_took_flag_, anchor_value_, anchor_time_, hz_, event_);
  }

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  // A CSR read with COUNTFLAG set clears it; CVR is computed from time.
  std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  // CVR is derived from time and never steady; a CSR read is steady once COUNTFLAG is clear (the
  // read clears it); RVR and CALIB hold still.
  bool read_steady(std::uint32_t offset) const override;

 private:
  bool enabled() const;
  std::uint32_t reload() const { return reg(RVR); }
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
  bool csr_read_took_flag_ = false;
  std::uint32_t anchor_value_ = 0;
  Picos anchor_time_ = 0;
  std::uint64_t hz_ = 16'000'000;
  Scheduler::EventId event_ = 0;
};

}  // namespace sim
