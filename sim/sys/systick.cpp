// SysTick timing: with value V0 at the anchor and reload R, the counter reads V0 - c after c
// clocks (c <= V0), then R - ((c - V0 - 1) mod (R + 1)); it reaches zero (COUNTFLAG, exception)
// at c = V0 (if V0 > 0) and at V0 + k(R + 1). RELOAD = 0 stops it at zero.
#include "sim/sys/systick.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kCsr = 0x0, kRvr = 0x4, kCvr = 0x8, kCalibOffset = 0xC;
constexpr std::uint32_t kMask24 = 0x00FF'FFFF;

}  // namespace

SysTick::SysTick(Scheduler& scheduler, Clocks& clocks, ExceptionState& exceptions,
                 Diagnostics& diagnostics)
    : scheduler_(scheduler), clocks_(clocks), exceptions_(exceptions), diagnostics_(diagnostics) {
  clocks_.on_change([this](const ClockState&) {
    if (counting_hz() == hz_) return;
    rebase();
    hz_ = counting_hz();
    schedule();
  });
}

void SysTick::reset() {
  if (event_) scheduler_.cancel(event_);
  event_ = 0;
  csr_ = 0;
  countflag_ = false;
  reload_ = 0;
  anchor_value_ = 0;
  anchor_time_ = scheduler_.now();
  hz_ = counting_hz();
}

std::uint64_t SysTick::counting_hz() const {
  const std::uint64_t hclk = clocks_.state().hclk_hz;
  return (csr_ & 4) ? hclk : hclk / 8;
}

std::uint64_t SysTick::elapsed() const {
  const Picos now = scheduler_.now();
  return now > anchor_time_ ? picos_to_cycles(now - anchor_time_, hz_) : 0;
}

std::uint32_t SysTick::value_after(std::uint64_t clocks) const {
  if (clocks <= anchor_value_) return anchor_value_ - static_cast<std::uint32_t>(clocks);
  if (reload_ == 0) return 0;
  return reload_ - static_cast<std::uint32_t>((clocks - anchor_value_ - 1) % (reload_ + 1ULL));
}

std::uint32_t SysTick::current() const {
  return enabled() ? value_after(elapsed()) : anchor_value_;
}

void SysTick::rebase() {
  anchor_value_ = current();
  anchor_time_ = scheduler_.now();
}

// Schedules the first zero reached strictly after the current clock.
void SysTick::schedule() {
  if (event_) scheduler_.cancel(event_);
  event_ = 0;
  if (!enabled()) return;
  const std::uint64_t c = elapsed();
  std::uint64_t zero;
  if (anchor_value_ > 0 && c < anchor_value_) {
    zero = anchor_value_;
  } else if (reload_ == 0) {
    return;
  } else {
    const std::uint64_t period = reload_ + 1ULL;
    zero = anchor_value_ + ((c - anchor_value_) / period + 1) * period;
    if (anchor_value_ == 0 && zero == 0) zero = period;
  }
  event_ =
      scheduler_.at(anchor_time_ + cycles_to_picos(zero, hz_), [this, zero] { wrapped(zero); });
}

void SysTick::wrapped(std::uint64_t at_clock) {
  event_ = 0;
  countflag_ = true;
  if (csr_ & 2) exceptions_.set_pending(ExceptionState::kSysTick, true);
  if (reload_ == 0) return;
  const std::uint64_t period = reload_ + 1ULL;
  const std::uint64_t zero = at_clock + period;
  event_ =
      scheduler_.at(anchor_time_ + cycles_to_picos(zero, hz_), [this, zero] { wrapped(zero); });
}

bool SysTick::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
  if (size != 4) {
    diagnostics_.report_register(name(), offset, "non-word access faults (word access only)");
    return false;
  }
  switch (offset) {
    case kCsr:
      value = csr_ | (countflag_ ? 1u << 16 : 0u);
      csr_read_took_flag_ = countflag_;
      countflag_ = false;
      return true;
    case kRvr:
      value = reload_;
      return true;
    case kCvr:
      value = current();
      return true;
    case kCalibOffset:
      value = kCalib;
      return true;
    default:
      value = 0;
      return true;
  }
}

std::optional<std::uint32_t> SysTick::peek(std::uint32_t offset, unsigned size) {
  std::uint32_t value = 0;
  if (size != 4 || (offset == kCsr && countflag_) || !read(offset, size, value)) return {};
  return value;
}

bool SysTick::steady(std::uint32_t offset, unsigned size, bool write) const {
  if (write || size != 4) return false;
  return (offset == kCsr && !csr_read_took_flag_) || offset == kRvr || offset == kCalibOffset;
}

bool SysTick::write(std::uint32_t offset, unsigned size, std::uint32_t value) {
  if (size != 4) {
    diagnostics_.report_register(name(), offset, "non-word access faults (word access only)");
    return false;
  }
  switch (offset) {
    case kCsr:
      rebase();
      csr_ = value & 7;
      hz_ = counting_hz();
      schedule();
      return true;
    case kRvr:
      rebase();
      reload_ = value & kMask24;
      schedule();
      return true;
    case kCvr:
      anchor_value_ = 0;
      anchor_time_ = scheduler_.now();
      countflag_ = false;
      schedule();
      return true;
    case kCalibOffset:
      diagnostics_.report_register(name(), offset, "write to read-only CALIB ignored");
      return true;
    default:
      return true;
  }
}

}  // namespace sim
