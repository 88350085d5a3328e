#include "sim/periph/iwdg.hpp"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint32_t kPvu = bit(0), kRvu = bit(1), kWvu = bit(2);
constexpr std::uint32_t kCounterMask = bits(11, 0);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Iwdg::KR, .name = "KR", .reset = 0, .w = bits(15, 0)},
    {.offset = Iwdg::PR, .name = "PR", .reset = 0, .rw = bits(2, 0)},
    {.offset = Iwdg::RLR, .name = "RLR", .reset = 0xFFF, .rw = kCounterMask},
    {.offset = Iwdg::SR, .name = "SR", .reset = 0, .r = kPvu | kRvu | kWvu},
    {.offset = Iwdg::WINR, .name = "WINR", .reset = 0xFFF, .rw = kCounterMask},
};

// PR 0 … 7: ÷4, ÷8, … ÷256 (6 and 7 both ÷256).
unsigned prescaler_divider(std::uint32_t pr) {
  return 4u << std::min<std::uint32_t>(pr, 6);
}

}  // namespace

Iwdg::Iwdg(PeriphContext context)
    : RegisterDevice("IWDG", kRegisters, 0x400, context, kHalfwords | kWords),
      expiry_(context.scheduler, [this] { expired(); }),
      pr_update_(context.scheduler, [this] { reg(SR) &= ~kPvu; }),
      rlr_update_(context.scheduler, [this] { reg(SR) &= ~kRvu; }),
      winr_update_(context.scheduler, [this] {
        reg(SR) &= ~kWvu;
        if (running_) reload(reg(RLR));
      }) {}

void Iwdg::reset() {
  RegisterDevice::reset();
  expiry_.cancel();
  pr_update_.cancel();
  rlr_update_.cancel();
  winr_update_.cancel();
  running_ = unlocked_ = false;
  reload_time_ = scheduler_.now();
  reload_value_ = 0xFFF;
  divider_ = 4;
}

Picos Iwdg::tick() const {
  const std::uint64_t hz = lsi_.hz();
  return hz == 0 ? kNever : cycles_to_picos(divider_, hz);
}

std::uint32_t Iwdg::counter() const {
  if (!running_) return reload_value_;
  const Picos period = tick();
  if (period == kNever) return reload_value_;
  const std::uint64_t counts = (scheduler_.now() - reload_time_) / period;
  return counts >= reload_value_ ? 0 : reload_value_ - static_cast<std::uint32_t>(counts);
}

bool Iwdg::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case KR:
      if ((lanes & 0xFFFF) == 0xFFFF) write_key(value & 0xFFFF);
      return true;
    case PR:
    case RLR:
    case WINR:
      write_protected(offset, value, lanes);
      return true;
    default:
      return true;  // SR is read-only
  }
}

void Iwdg::write_key(std::uint32_t key) {
  unlocked_ = key == kUnlockKey;
  switch (key) {
    case kStartKey:
      if (!running_) {
        running_ = true;
        divider_ = prescaler_divider(reg(PR));
        reload(0xFFF);
      }
      break;
    case kReloadKey:
      if (!running_) break;
      // A refresh above the window is a fault of the software, as the chip sees it.
      if (reg(WINR) != 0xFFF && counter() > reg(WINR)) {
        report(KR, "reload while the counter was above the window (WINR): reset");
        resets_.request(ResetCause::kIndependentWatchdog);
        break;
      }
      divider_ = prescaler_divider(reg(PR));
      reload(reg(RLR));
      break;
    default:
      break;
  }
}

void Iwdg::write_protected(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (!unlocked_) {
    report(offset, "write ignored: PR, RLR and WINR need the key 0x5555 in KR first");
    return;
  }
  const std::uint32_t flag = offset == PR ? kPvu : offset == RLR ? kRvu : kWvu;
  if ((reg(SR) & flag) != 0) {
    report(offset, "write ignored: the previous update is still on its way (SR flag set)");
    return;
  }
  store(offset, value, lanes);
  reg(SR) |= flag;
  // Without the LSI the update never reaches the counter's domain: the flag stays set.
  if (lsi_.hz() == 0) return;
  EventSlot& update = offset == PR ? pr_update_ : offset == RLR ? rlr_update_ : winr_update_;
  update.at(scheduler_.now() + cycles_to_picos_ceil(kUpdateLsiPeriods, lsi_.hz()));
}

void Iwdg::reload(std::uint32_t value) {
  reload_time_ = scheduler_.now();
  reload_value_ = value;
  const Picos period = tick();
  if (period == kNever) {
    expiry_.cancel();
    return;
  }
  // RL + 1 counts of the prescaled clock (RL = 0 expires after one).
  expiry_.at(reload_time_ + period * (std::uint64_t{value} + 1));
}

void Iwdg::expired() {
  resets_.request(ResetCause::kIndependentWatchdog);
}

}  // namespace sim
