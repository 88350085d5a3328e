#include "sim/periph/wwdg.hpp"

namespace sim {

namespace {

// CR
constexpr std::uint32_t kT = bits(6, 0), kT6 = bit(6), kWdga = bit(7);
// CFR
constexpr std::uint32_t kW = bits(6, 0), kEwi = bit(9), kWdgtb = bits(13, 11);
// SR
constexpr std::uint32_t kEwif = bit(0);
constexpr std::uint32_t kEarlyWakeup = 0x40;

constexpr RegisterLayout kRegisters[] = {
    {.offset = Wwdg::CR, .name = "CR", .reset = 0x7F, .rw = kT, .rs = kWdga},
    {.offset = Wwdg::CFR, .name = "CFR", .reset = 0x7F, .rw = kW | kWdgtb, .rs = kEwi},
    {.offset = Wwdg::SR, .name = "SR", .reset = 0, .w0c = kEwif},
};

}  // namespace

Wwdg::Wwdg(PeriphContext context)
    : RegisterDevice("WWDG", kRegisters, 0x400, context, kHalfwords | kWords),
      event_(context.scheduler, [this] { counted_down(); }) {
  tick_ = tick();
  clocks_.on_change([this](const ClockState&) {
    if (tick() == tick_) return;
    rebase();
    tick_ = tick();
    schedule();
  });
}

void Wwdg::reset() {
  RegisterDevice::reset();
  event_.cancel();
  anchor_time_ = scheduler_.now();
  anchor_value_ = 0x7F;
  tick_ = tick();
  update_irq();
}

bool Wwdg::activated() const {
  return (reg(CR) & kWdga) != 0;
}

Picos Wwdg::tick() const {
  const std::uint64_t pclk = clocks_.state().pclk_hz;
  return cycles_to_picos(4096ull << field(reg(CFR), 13, 11), pclk);
}

std::uint32_t Wwdg::counter() const {
  const std::uint64_t counts = (scheduler_.now() - anchor_time_) / tick_;
  return static_cast<std::uint32_t>((anchor_value_ + 128 - counts % 128) % 128);
}

void Wwdg::rebase() {
  // Keeps the phase of the count in progress: the anchor moves to the last count.
  const std::uint64_t counts = (scheduler_.now() - anchor_time_) / tick_;
  anchor_value_ = counter();
  anchor_time_ += counts * tick_;
}

// The next count that matters: T reaching 0x40 (EWIF) or falling to 0x3F (reset).
void Wwdg::schedule() {
  event_.cancel();
  if (!activated()) return;
  const std::uint32_t t = anchor_value_;
  const std::uint32_t counts = t >= kEarlyWakeup ? t - kEarlyWakeup : 0;
  event_.at(anchor_time_ + (counts == 0 ? 1 : counts) * tick_);
}

void Wwdg::counted_down() {
  rebase();
  const std::uint32_t t = anchor_value_;
  if (t == kEarlyWakeup) {
    reg(SR) |= kEwif;
    update_irq();
    event_.at(anchor_time_ + tick_);
    return;
  }
  resets_.request(ResetCause::kWindowWatchdog);
}

std::uint32_t Wwdg::read_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset == CR) return (stored & ~kT) | counter();
  return stored;
}

bool Wwdg::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case CR: {
      if (activated() && counter() > field(reg(CFR), 6, 0)) {
        report(CR, "refresh while T was above the window W: reset");
        resets_.request(ResetCause::kWindowWatchdog);
        return true;
      }
      store(CR, value, lanes);
      anchor_time_ = scheduler_.now();
      anchor_value_ = reg(CR) & kT;
      if (activated() && (anchor_value_ & kT6) == 0) {
        report(CR, "T written with bit 6 clear while activated: immediate reset");
        resets_.request(ResetCause::kWindowWatchdog);
        return true;
      }
      schedule();
      return true;
    }
    case CFR:
      rebase();
      store(CFR, value, lanes);
      tick_ = tick();
      schedule();
      update_irq();
      return true;
    case SR:
      store(SR, value, lanes);
      update_irq();
      return true;
    default:
      return true;
  }
}

void Wwdg::update_irq() {
  irq_.set((reg(SR) & kEwif) != 0 && (reg(CFR) & kEwi) != 0);
}

}  // namespace sim
