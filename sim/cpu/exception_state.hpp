// Pending, active, enable and priority state of every ARMv6-M exception (ARMv6-M ARM B1.5), plus
// VTOR and SCR. The NVIC and SCB devices are register views of this state; the core reads it to
// pick the exception to take. Priorities are kept as the 8-bit register values with the two
// implemented bits (7:6); Reset, NMI and HardFault have the fixed priorities -3, -2, -1.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>

#include "sim/util/state_archive.hpp"

namespace sim {

class ExceptionState {
 public:
  static constexpr unsigned kIrqCount = 32;
  static constexpr unsigned kCount = 16 + kIrqCount;  // exception numbers 0..47
  static constexpr unsigned kReset = 1, kNmi = 2, kHardFault = 3, kSvCall = 11, kPendSv = 14,
                            kSysTick = 15, kIrq0 = 16;
  static constexpr int kNoPriority =
      256;  // below every real priority (Thread mode, nothing active)
  static constexpr std::uint8_t kPriorityMask = 0xC0;
  static constexpr std::uint32_t kVtorTbloff = 0xFFFF'FF00;  // VTOR.TBLOFF, bits 31:8

  void reset() {
    pending_ = active_ = 0;
    enabled_ = 0;
    for (auto& p : priority_) p = 0;
    vtor_ = 0;
    scr_ = 0;
    changed();
  }

  // Called whenever something that may change the exception to take changes.
  void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

  int priority(unsigned exception) const {
    switch (exception) {
      case kReset:
        return -3;
      case kNmi:
        return -2;
      case kHardFault:
        return -1;
      default:
        return priority_[exception];
    }
  }
  std::uint8_t priority_byte(unsigned exception) const { return priority_[exception]; }
  void set_priority_byte(unsigned exception, std::uint8_t value) {
    priority_[exception] = value & kPriorityMask;
    changed();
  }

  // Pending as software sees it: the latched bit, and for an IRQ also a high input line while the
  // IRQ is not active. A line going high latches pending (it stays pending if the line drops before
  // the IRQ is taken); ICPR cannot clear it while the line is high; a line still high when the
  // handler returns pends the IRQ again.
  bool pending(unsigned exception) const { return (effective_pending() >> exception) & 1; }
  void set_pending(unsigned exception, bool value) {
    const std::uint64_t bit = std::uint64_t{1} << exception;
    pending_ = value ? pending_ | bit : pending_ & ~bit;
    changed();
  }
  std::uint32_t irq_pending() const {
    return static_cast<std::uint32_t>(effective_pending() >> kIrq0);
  }
  void set_irq_pending_bits(std::uint32_t bits) {
    pending_ |= std::uint64_t{bits} << kIrq0;
    changed();
  }
  void clear_irq_pending_bits(std::uint32_t bits) {
    pending_ &= ~(std::uint64_t{bits & ~level_} << kIrq0);  // a high line keeps it pending
    changed();
  }

  void set_irq_level(unsigned irq, bool high) {
    const std::uint32_t bit = std::uint32_t{1} << irq;
    const std::uint32_t next = high ? level_ | bit : level_ & ~bit;
    if (next == level_) return;
    level_ = next;
    if (high && !active(kIrq0 + irq)) pending_ |= std::uint64_t{bit} << kIrq0;
    changed();
  }
  std::uint32_t irq_levels() const { return level_; }

  std::uint32_t irq_enabled() const { return enabled_; }
  void enable_irqs(std::uint32_t bits) {
    enabled_ |= bits;
    changed();
  }
  void disable_irqs(std::uint32_t bits) {
    enabled_ &= ~bits;
    changed();
  }

  bool active(unsigned exception) const { return (active_ >> exception) & 1; }
  unsigned active_count() const { return static_cast<unsigned>(std::popcount(active_)); }
  // Exception entry: no longer pending, now active.
  void activate(unsigned exception) {
    const std::uint64_t bit = std::uint64_t{1} << exception;
    pending_ &= ~bit;
    active_ |= bit;
    changed();
  }
  void deactivate(unsigned exception) {
    active_ &= ~(std::uint64_t{1} << exception);
    if (exception >= kIrq0 && (level_ >> (exception - kIrq0) & 1))
      pending_ |= std::uint64_t{1} << exception;
    changed();
  }

  // ExecutionPriority() of the ARMv6-M ARM: the most urgent active exception, boosted to 0 by
  // PRIMASK.
  int execution_priority(bool primask) const {
    int highest = kNoPriority;
    for (std::uint64_t bits = active_; bits; bits &= bits - 1) {
      const int p = priority(static_cast<unsigned>(std::countr_zero(bits)));
      if (p < highest) highest = p;
    }
    if (primask && highest > 0) highest = 0;
    return highest;
  }

  // The most urgent pending exception that is enabled; ties go to the lower number. 0 if none.
  unsigned highest_pending() const {
    std::uint64_t candidates = effective_pending() & ~(std::uint64_t{~enabled_} << kIrq0);
    unsigned best = 0;
    int best_priority = kNoPriority + 1;
    for (; candidates; candidates &= candidates - 1) {
      const unsigned n = static_cast<unsigned>(std::countr_zero(candidates));
      const int p = priority(n);
      if (p < best_priority) {
        best = n;
        best_priority = p;
      }
    }
    return best;
  }

  std::uint32_t vtor() const { return vtor_; }
  void set_vtor(std::uint32_t value) { vtor_ = value & kVtorTbloff; }
  // SCR (B3.2.7): the bits ARMv6-M implements.
  static constexpr std::uint32_t kScrSleepOnExit = 1u << 1, kScrSleepDeep = 1u << 2,
                                 kScrSevOnPend = 1u << 4;
  std::uint32_t scr() const { return scr_; }
  void set_scr(std::uint32_t value) {
    scr_ = value & (kScrSleepOnExit | kScrSleepDeep | kScrSevOnPend);
  }
  bool sleep_on_exit() const { return scr_ & kScrSleepOnExit; }
  bool sev_on_pend() const { return scr_ & kScrSevOnPend; }

  // The listener is wiring and stays.
  void state(StateArchive& archive) {
    archive(pending_, active_, enabled_, level_, priority_, vtor_, scr_);
  }

 private:
  std::uint64_t effective_pending() const {
    return pending_ | (std::uint64_t{level_} << kIrq0 & ~active_);
  }
  void changed() {
    if (listener_) listener_();
  }

  std::uint64_t pending_ = 0;  // bit n: exception n (IRQs latched at 16+)
  std::uint64_t active_ = 0;
  std::uint32_t enabled_ = 0;
  std::uint32_t level_ = 0;
  std::uint8_t priority_[kCount] = {};
  std::uint32_t vtor_ = 0;
  std::uint32_t scr_ = 0;
  std::function<void()> listener_;
};

}  // namespace sim
