// SysTick timing: with value V0 at the anchor and reload R, the counter reads V0 - c after c
// clocks (c <= V0), then R - ((c - V0 - 1) mod (R + 1)); it reaches zero (COUNTFLAG, exception)
// at c = V0 (if V0 > 0) and at V0 + k(R + 1). RELOAD = 0 stops it at zero.
#include "sim/sys/systick.hpp"

namespace sim {
namespace {

// SYST_CSR (ARMv6-M B3.3.3)
constexpr std::uint32_t kEnable = bit(0), kTickInt = bit(1), kClkSource = bit(2);
constexpr std::uint32_t kCountFlag = bit(16);
constexpr std::uint32_t kMask24 = bits(23, 0);

constexpr RegisterLayout kRegisters[] = {
    {.offset = SysTick::CSR,
     .name = "CSR",
     .reset = 0,
     .rw = kEnable | kTickInt | kClkSource,
     .r = kCountFlag},
    {.offset = SysTick::RVR, .name = "RVR", .reset = 0, .rw = kMask24},
    {.offset = SysTick::CVR, .name = "CVR", .reset = 0, .rw = kMask24},
    {.offset = SysTick::CALIB, .name = "CALIB", .reset = SysTick::kCalib, .r = 0xFFFF'FFFF},
};

}  // namespace

SysTick::SysTick(Scheduler& scheduler, Clocks& clocks, ExceptionState& exceptions,
                 Diagnostics& diagnostics)
    : RegisterBlock("SysTick", kRegisters, kSize, diagnostics, kWords, OtherWidths::kFault),
      scheduler_(scheduler),
      clocks_(clocks),
      exceptions_(exceptions) {
  clocks_.on_change([this](const ClockState&) {
    if (counting_hz() == hz_) return;
    rebase();
    hz_ = counting_hz();
    schedule();
  });
}

void SysTick::reset() {
  RegisterBlock::reset();
  if (event_) scheduler_.cancel(event_);
  event_ = 0;
  anchor_value_ = 0;
  anchor_time_ = scheduler_.now();
  hz_ = counting_hz();
}

bool SysTick::enabled() const {
  return (reg(CSR) & kEnable) != 0;
}

std::uint64_t SysTick::counting_hz() const {
  const std::uint64_t hclk = clocks_.state().hclk_hz;
  return (reg(CSR) & kClkSource) != 0 ? hclk : hclk / 8;
}

std::uint64_t SysTick::elapsed() const {
  const Picos now = scheduler_.now();
  return now > anchor_time_ ? picos_to_cycles(now - anchor_time_, hz_) : 0;
}

std::uint32_t SysTick::value_after(std::uint64_t clocks) const {
  if (clocks <= anchor_value_) return anchor_value_ - static_cast<std::uint32_t>(clocks);
  if (reload() == 0) return 0;
  return reload() - static_cast<std::uint32_t>((clocks - anchor_value_ - 1) % (reload() + 1ULL));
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
  } else if (reload() == 0) {
    return;
  } else {
    const std::uint64_t period = reload() + 1ULL;
    zero = anchor_value_ + ((c - anchor_value_) / period + 1) * period;
    if (anchor_value_ == 0 && zero == 0) zero = period;
  }
  event_ =
      scheduler_.at(anchor_time_ + cycles_to_picos(zero, hz_), [this, zero] { wrapped(zero); });
}

void SysTick::wrapped(std::uint64_t at_clock) {
  event_ = 0;
  reg(CSR) |= kCountFlag;
  if ((reg(CSR) & kTickInt) != 0) exceptions_.set_pending(ExceptionState::kSysTick, true);
  if (reload() == 0) return;
  const std::uint64_t period = reload() + 1ULL;
  const std::uint64_t zero = at_clock + period;
  event_ =
      scheduler_.at(anchor_time_ + cycles_to_picos(zero, hz_), [this, zero] { wrapped(zero); });
}

std::uint32_t SysTick::read_register(std::uint32_t offset, std::uint32_t stored) {
  switch (offset) {
    case CSR:
      // Reading CSR clears COUNTFLAG.
      csr_read_took_flag_ = (stored & kCountFlag) != 0;
      reg(CSR) &= ~kCountFlag;
      return stored;
    case CVR:
      return current();
    default:
      return stored;
  }
}

std::optional<std::uint32_t> SysTick::peek_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset == CSR && (stored & kCountFlag) != 0) return std::nullopt;
  if (offset == CVR) return current();
  return stored;
}

bool SysTick::read_steady(std::uint32_t offset) const {
  return (offset == CSR && !csr_read_took_flag_) || offset == RVR || offset == CALIB;
}

bool SysTick::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case CSR:
      rebase();
      store(CSR, value, lanes);
      hz_ = counting_hz();
      schedule();
      return true;
    case RVR:
      rebase();
      store(RVR, value, lanes);
      schedule();
      return true;
    case CVR:
      // Any write clears the counter and COUNTFLAG.
      anchor_value_ = 0;
      anchor_time_ = scheduler_.now();
      reg(CSR) &= ~kCountFlag;
      schedule();
      return true;
    case CALIB:
      report(CALIB, "write to read-only CALIB ignored");
      return true;
    default:
      return true;
  }
}

}  // namespace sim
