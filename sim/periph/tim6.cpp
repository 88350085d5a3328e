#include "sim/periph/tim6.hpp"

namespace sim {

namespace {

constexpr std::uint32_t kCen = bit(0), kUdis = bit(1), kUrs = bit(2), kOpm = bit(3);
constexpr std::uint32_t kUifremap = bit(11), kUie = bit(0), kUif = bit(0), kUg = bit(0);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Tim6::CR1,
     .name = "CR1",
     .reset = 0,
     .rw = kCen | kUdis | kUrs | kOpm | bit(7) | kUifremap},
    {.offset = Tim6::CR2, .name = "CR2", .reset = 0, .rw = bits(6, 4)},
    {.offset = Tim6::DIER, .name = "DIER", .reset = 0, .rw = kUie, .tagged = bit(8)},
    {.offset = Tim6::SR, .name = "SR", .reset = 0, .w0c = kUif},
    {.offset = Tim6::EGR, .name = "EGR", .reset = 0, .w = kUg},
    {.offset = Tim6::CNT, .name = "CNT", .reset = 0, .rw = bits(15, 0), .r = bit(31)},
    {.offset = Tim6::PSC, .name = "PSC", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim6::ARR, .name = "ARR", .reset = 0xFFFF, .rw = bits(15, 0)},
};

}  // namespace

Tim6::Tim6(PeriphContext context, const char* name)
    : RegisterDevice(name, kRegisters, 0x400, context, kHalfwords | kWords),
      base_(context.scheduler),
      overflow_event_(context.scheduler, [this] { overflow(); }) {
  base_.set_clock(clocks_.state().tim_pclk_hz);
  clocks_.on_change([this](const ClockState& state) {
    base_.set_clock(state.tim_pclk_hz);
    schedule();
  });
}

void Tim6::reset() {
  RegisterDevice::reset();
  overflow_event_.cancel();
  base_.reset();
  base_.set_clock(clocks_.state().tim_pclk_hz);
  psc_active_ = 0;
  arr_active_ = 0xFFFF;
  update_irq();
}

std::uint32_t Tim6::read_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset != CNT) return stored;
  std::uint32_t cnt = base_.count();
  if ((reg(CR1) & kUifremap) != 0 && (reg(SR) & kUif) != 0) cnt |= bit(31);
  return cnt;
}

bool Tim6::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case CR1: {
      store(CR1, value, lanes);
      if (!arpe()) arr_active_ = reg(ARR);
      base_.configure(psc_active_, arr_active_, false);
      base_.set_running((reg(CR1) & kCen) != 0);
      break;
    }
    case EGR:
      if ((value & lanes & kUg) != 0) {
        if ((reg(CR1) & kUdis) == 0) update_event(true);
        base_.restart();
      }
      break;
    case CNT:
      store(CNT, value, lanes);
      base_.set_count(reg(CNT));
      break;
    case ARR:
      store(ARR, value, lanes);
      if (!arpe()) {
        arr_active_ = reg(ARR);
        base_.configure(psc_active_, arr_active_, false);
      }
      break;
    default:
      store(offset, value, lanes);
      break;
  }
  schedule();
  update_irq();
  return true;
}

void Tim6::update_event(bool by_software) {
  psc_active_ = reg(PSC);
  arr_active_ = reg(ARR);
  base_.configure(psc_active_, arr_active_, false);
  if (!(by_software && (reg(CR1) & kUrs) != 0)) reg(SR) |= kUif;
}

void Tim6::overflow() {
  const bool update = (reg(CR1) & kUdis) == 0;
  if (update) update_event(false);
  base_.restart();
  if (update) {
    if ((reg(CR1) & kOpm) != 0) {
      reg(CR1) &= ~kCen;
      base_.set_running(false);
    }
  }
  schedule();
  update_irq();
}

void Tim6::schedule() {
  const Picos when = base_.overflow_time();
  if (when == kNever)
    overflow_event_.cancel();
  else if (when != overflow_event_.when())
    overflow_event_.at(when);
}

void Tim6::update_irq() {
  irq_.set((reg(SR) & kUif) != 0 && (reg(DIER) & kUie) != 0);
}

}  // namespace sim
