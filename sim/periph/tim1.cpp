#include "sim/periph/tim1.hpp"

namespace sim {

namespace {

// CR1
constexpr std::uint32_t kCen = bit(0), kUdis = bit(1), kUrs = bit(2), kOpm = bit(3);
constexpr std::uint32_t kDir = bit(4), kCms = bits(6, 5), kArpe = bit(7), kUifremap = bit(11);
// SR / DIER / EGR
constexpr std::uint32_t kUif = bit(0), kCc1if = bit(1);
constexpr std::uint32_t kUg = bit(0);
constexpr std::uint32_t kSrFlags = bits(13, 0) | bit(16) | bit(17);
// CCMR1, channel 1 (output)
constexpr std::uint32_t kCc1s = bits(1, 0), kOc1pe = bit(3), kOc1m = bits(6, 4) | bit(16);
constexpr std::uint32_t kOc1ce = bit(7);
constexpr std::uint32_t kChannel2 = bits(15, 8) | bit(24);
// CCER
constexpr std::uint32_t kCc1e = bit(0), kCc1p = bit(1), kCc1ne = bit(2), kCc1np = bit(3);
constexpr std::uint32_t kCcerOthers = bits(21, 4) & ~(bit(14) | bit(18) | bit(19));
// CR2
constexpr std::uint32_t kOis1 = bit(8);
// BDTR
constexpr std::uint32_t kOssi = bit(10), kOssr = bit(11), kAoe = bit(14), kMoe = bit(15);

enum OcMode : unsigned {
  kFrozen = 0,
  kActiveOnMatch = 1,
  kInactiveOnMatch = 2,
  kToggle = 3,
  kForceInactive = 4,
  kForceActive = 5,
  kPwm1 = 6,
  kPwm2 = 7,
};

constexpr RegisterLayout kRegisters[] = {
    {.offset = Tim1::CR1,
     .name = "CR1",
     .reset = 0,
     .rw = kCen | kUdis | kUrs | kOpm | kDir | kArpe | bits(9, 8) | kUifremap,
     .tagged = kCms},
    {.offset = Tim1::CR2,
     .name = "CR2",
     .reset = 0,
     .rw = bits(6, 4) | kOis1 | bits(23, 20),
     .tagged = bit(0) | bit(2) | bit(3) | bit(7) | bits(14, 9) | bit(16) | bit(18)},
    {.offset = Tim1::SMCR, .name = "SMCR", .reset = 0, .tagged = bits(21, 20) | bits(16, 0)},
    {.offset = Tim1::DIER,
     .name = "DIER",
     .reset = 0,
     .rw = bit(0) | bit(1),
     .tagged = bits(14, 2)},
    {.offset = Tim1::SR, .name = "SR", .reset = 0, .w0c = kSrFlags},
    {.offset = Tim1::EGR, .name = "EGR", .reset = 0, .w = bits(8, 0)},
    {.offset = Tim1::CCMR1,
     .name = "CCMR1",
     .reset = 0,
     .rw = kCc1s | bit(2) | kOc1pe | kOc1m,
     .tagged = kOc1ce | kChannel2},
    {.offset = Tim1::CCMR2, .name = "CCMR2", .reset = 0, .tagged = bits(15, 0) | bit(16) | bit(24)},
    {.offset = Tim1::CCER,
     .name = "CCER",
     .reset = 0,
     .rw = kCc1e | kCc1p | kCc1np,
     .tagged = kCc1ne | kCcerOthers},
    {.offset = Tim1::CNT, .name = "CNT", .reset = 0, .rw = bits(15, 0), .r = bit(31)},
    {.offset = Tim1::PSC, .name = "PSC", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim1::ARR, .name = "ARR", .reset = 0xFFFF, .rw = bits(15, 0)},
    {.offset = Tim1::RCR, .name = "RCR", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim1::CCR1, .name = "CCR1", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim1::CCR2, .name = "CCR2", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim1::CCR3, .name = "CCR3", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim1::CCR4, .name = "CCR4", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim1::BDTR, .name = "BDTR", .reset = 0, .rw = bits(29, 0)},
    {.offset = Tim1::DCR, .name = "DCR", .reset = 0, .tagged = bits(12, 8) | bits(4, 0)},
    {.offset = Tim1::DMAR, .name = "DMAR", .reset = 0, .tagged = 0xFFFF'FFFF},
    {.offset = Tim1::OR1, .name = "OR1", .reset = 0, .tagged = bit(0)},
    {.offset = Tim1::CCMR3,
     .name = "CCMR3",
     .reset = 0,
     .tagged = bits(7, 2) | bits(15, 10) | bit(16) | bit(24)},
    {.offset = Tim1::CCR5, .name = "CCR5", .reset = 0, .rw = bits(15, 0), .tagged = bits(31, 29)},
    {.offset = Tim1::CCR6, .name = "CCR6", .reset = 0, .rw = bits(15, 0)},
    {.offset = Tim1::AF1, .name = "AF1", .reset = 1, .rw = bits(2, 0) | bits(11, 9) | bits(17, 14)},
    {.offset = Tim1::AF2, .name = "AF2", .reset = 1, .rw = bits(2, 0) | bits(11, 9)},
    {.offset = Tim1::TISEL,
     .name = "TISEL",
     .reset = 0,
     .tagged = bits(3, 0) | bits(11, 8) | bits(19, 16) | bits(27, 24)},
};

}  // namespace

Tim1::Tim1(PeriphContext context)
    : RegisterDevice("TIM1", kRegisters, 0x400, context, kHalfwords | kWords),
      base_(context.scheduler),
      overflow_event_(context.scheduler, [this] { overflow(); }),
      match_event_(context.scheduler, [this] { compare_match(); }) {
  base_.set_clock(clocks_.state().tim_pclk_hz);
  clocks_.on_change([this](const ClockState& state) {
    base_.set_clock(state.tim_pclk_hz);
    schedule();
  });
}

void Tim1::reset() {
  const bool was_running = base_.running();
  RegisterDevice::reset();
  overflow_event_.cancel();
  match_event_.cancel();
  base_.reset();
  base_.set_clock(clocks_.state().tim_pclk_hz);
  psc_active_ = 0;
  arr_active_ = 0xFFFF;
  ccr1_active_ = 0;
  repetition_ = 0;
  ref_ = false;
  match_armed_ = false;
  if (was_running) tell_period(false);
  update_pins();
  update_irq();
}

unsigned Tim1::oc1_mode() const {
  const std::uint32_t ccmr = reg(CCMR1);
  return field(ccmr, 6, 4) | (field(ccmr, 16, 16) << 3);
}

void Tim1::tell_period(bool running) {
  for (auto& listener : period_listeners_) listener(running);
}

void Tim1::configure_base() {
  base_.configure(psc_active_, arr_active_, down());
}

std::uint32_t Tim1::read_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset != CNT) return stored;
  std::uint32_t cnt = base_.count();
  if ((reg(CR1) & kUifremap) != 0 && (reg(SR) & kUif) != 0) cnt |= bit(31);
  return cnt;
}

// OC1REF in the PWM modes follows CNT against the compare value at every instant.
void Tim1::evaluate_pwm() {
  const unsigned mode = oc1_mode();
  const std::uint32_t cnt = base_.count();
  bool level = ref_;
  switch (mode) {
    case kPwm1:
      level = down() ? cnt <= ccr1_active_ : cnt < ccr1_active_;
      break;
    case kPwm2:
      level = down() ? cnt > ccr1_active_ : cnt >= ccr1_active_;
      break;
    case kForceInactive:
      level = false;
      break;
    case kForceActive:
      level = true;
      break;
    default:
      break;
  }
  ref_ = level;
}

void Tim1::write_cr1(std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t old = store(CR1, value, lanes);
  if ((reg(CR1) & kArpe) == 0) arr_active_ = reg(ARR);
  configure_base();
  const bool run = (reg(CR1) & kCen) != 0;
  if (run && (old & kCen) == 0) {
    base_.set_running(true);
    match_armed_ = true;
    tell_period(true);
  } else if (!run && (old & kCen) != 0) {
    base_.set_running(false);
    tell_period(false);
  }
}

void Tim1::write_egr(std::uint32_t strobes) {
  if ((strobes & bits(8, 2)) != 0) report(EGR, "only UG and CC1G..CC4G are modelled");
  reg(SR) |= strobes & bits(4, 1);  // CCxG set CCxIF
  if ((strobes & kUg) == 0) return;
  // Shadows first: a down-counter restarts from the ARR this update loads.
  repetition_ = reg(RCR);
  if ((reg(CR1) & kUdis) == 0) update_event(true);
  base_.restart();
  if (base_.running()) {
    period_start();
  } else {
    match_armed_ = true;
    evaluate_pwm();
  }
}

void Tim1::write_ccmr1(std::uint32_t value, std::uint32_t lanes) {
  store(CCMR1, value, lanes);
  if ((reg(CCMR1) & kCc1s) != 0) report(CCMR1, "CC1S input capture is not modelled");
  if (oc1_mode() > kPwm2) report(CCMR1, "extended OC1M modes (OC1M[3] set) are not modelled");
  if ((reg(CCMR1) & kOc1pe) == 0) ccr1_active_ = reg(CCR1);
  evaluate_pwm();
  match_armed_ = true;
}

bool Tim1::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  // A preloaded compare value only waits for the update: the common write of a PWM loop.
  if (offset == CCR1 && (reg(CCMR1) & kOc1pe) != 0) {
    store(CCR1, value, lanes);
    return true;
  }
  switch (offset) {
    case CR1:
      write_cr1(value, lanes);
      break;
    case EGR:
      write_egr(value & lanes);
      break;
    case CCMR1:
      write_ccmr1(value, lanes);
      break;
    case CCR1:
      store(CCR1, value, lanes);
      if ((reg(CCMR1) & kOc1pe) == 0) {
        ccr1_active_ = reg(CCR1);
        evaluate_pwm();
        match_armed_ = true;
      }
      break;
    case CNT:
      store(CNT, value, lanes);
      base_.set_count(reg(CNT));
      evaluate_pwm();
      match_armed_ = true;
      break;
    case ARR:
      store(ARR, value, lanes);
      if ((reg(CR1) & kArpe) == 0) {
        arr_active_ = reg(ARR);
        configure_base();
      }
      break;
    case SMCR:
      store(SMCR, value, lanes);
      if (field(reg(SMCR), 2, 0) != 0 || (reg(SMCR) & bit(16)) != 0)
        report(SMCR, "slave modes are not modelled");
      break;
    default:
      store(offset, value, lanes);
      break;
  }
  schedule();
  update_pins();
  update_irq();
  return true;
}

void Tim1::update_event(bool by_software) {
  psc_active_ = reg(PSC);
  arr_active_ = reg(ARR);
  ccr1_active_ = reg(CCR1);
  configure_base();
  if ((reg(BDTR) & kAoe) != 0) reg(BDTR) |= kMoe;
  if (!(by_software && (reg(CR1) & kUrs) != 0)) reg(SR) |= kUif;
}

// A new counter period begins now: OC1REF restarts for the PWM modes, the match is armed again.
void Tim1::period_start() {
  match_armed_ = true;
  evaluate_pwm();
  tell_period(true);
}

void Tim1::overflow() {
  bool stopped = false;
  bool update = false;
  if (repetition_ == 0) {
    repetition_ = reg(RCR);
    update = (reg(CR1) & kUdis) == 0;
  } else {
    --repetition_;
  }
  // Shadows before the restart: a down-counter reloads the ARR this update loads.
  if (update) update_event(false);
  base_.restart();
  if (update && (reg(CR1) & kOpm) != 0) {
    reg(CR1) &= ~kCen;
    base_.set_running(false);
    stopped = true;
  }
  if (stopped) {
    tell_period(false);
    evaluate_pwm();
  } else {
    period_start();
  }
  schedule();
  update_pins();
  update_irq();
}

void Tim1::compare_match() {
  match_armed_ = false;
  if ((reg(CCMR1) & kCc1s) == 0) {
    reg(SR) |= kCc1if;
    switch (oc1_mode()) {
      case kActiveOnMatch:
        ref_ = true;
        break;
      case kInactiveOnMatch:
        ref_ = false;
        break;
      case kToggle:
        ref_ = !ref_;
        break;
      default:
        evaluate_pwm();
        break;
    }
  }
  schedule();
  update_pins();
  update_irq();
}

void Tim1::schedule() {
  const Picos now = scheduler_.now();
  const Picos overflow_at = base_.overflow_time();
  if (overflow_at == kNever)
    overflow_event_.cancel();
  else if (overflow_at != overflow_event_.when())
    overflow_event_.at(overflow_at);

  Picos match_at = match_armed_ ? base_.time_of_count(ccr1_active_) : kNever;
  if (match_at != kNever && (match_at < now || match_at >= overflow_at)) match_at = kNever;
  if (match_at == kNever)
    match_event_.cancel();
  else if (match_at != match_event_.when())
    match_event_.at(match_at);
}

void Tim1::update_pins() {
  const std::uint32_t ccer = reg(CCER), bdtr = reg(BDTR);
  const bool cc1e = (ccer & kCc1e) != 0, polarity = (ccer & kCc1p) != 0;
  Drive drive;
  if ((bdtr & kMoe) != 0) {
    if (cc1e)
      drive = {true, ref_ != polarity};
    else if ((bdtr & kOssr) != 0)
      drive = {true, polarity};
  } else if ((bdtr & kOssi) != 0 && cc1e) {
    drive = {true, (reg(CR2) & kOis1) != 0};
  }
  oc1_.set(drive);
}

void Tim1::update_irq() {
  const std::uint32_t pending = reg(SR) & reg(DIER);
  update_irq_.set((pending & kUif) != 0);
  compare_irq_.set((pending & kCc1if) != 0);
}

}  // namespace sim
