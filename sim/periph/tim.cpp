// The time-base unit and the registers of the timer family (RM0454 §19.3.1-19.3.3, §20.3.1-20.3.2,
// §23.3.1-23.3.3): counter, prescaler, auto-reload preload, repetition counter, update event.
#include "sim/periph/tim.hpp"

namespace sim {

namespace {

// CR1
constexpr std::uint32_t kCen = bit(0), kUdis = bit(1), kUrs = bit(2), kOpm = bit(3);
constexpr std::uint32_t kCms = bits(6, 5), kArpe = bit(7), kUifremap = bit(11);
// CR2
constexpr std::uint32_t kCcpc = bit(0), kCcds = bit(3);
// SR / DIER / EGR
constexpr std::uint32_t kUif = bit(0), kComif = bit(5), kTif = bit(6), kBif = bit(7);
constexpr std::uint32_t kB2if = bit(8), kUg = bit(0), kComg = bit(5), kTg = bit(6), kBg = bit(7);
constexpr std::uint32_t kB2g = bit(8);
constexpr std::uint32_t kUde = bit(8), kComde = bit(13), kTde = bit(14);
constexpr std::uint32_t kSbif = bit(13), kBie = bit(7);
// BDTR
constexpr std::uint32_t kAoe = bit(14), kMoe = bit(15);

std::uint64_t timer_clock(const ClockState& state) {
  return state.tim_pclk_hz;
}

}  // namespace

Tim::Tim(const TimShape& shape, const char* name, PeriphContext context)
    : RegisterDevice(name, shape.table, 0x400, context, kHalfwords | kWords),
      shape_(shape),
      clock_source_(timer_clock),
      base_(context.scheduler),
      overflow_event_(context.scheduler, [this] { overflow(); }),
      channels_{Channel(context.scheduler), Channel(context.scheduler), Channel(context.scheduler),
                Channel(context.scheduler)} {
  for (unsigned ch = 0; ch < kMaxChannels; ++ch) {
    Channel& c = channels_[ch];
    c.match.set_handler([this, ch] { compare_match(ch); });
    c.dead_time.set_handler([this, ch] { dead_time_elapsed(ch); });
    c.dma.acknowledge = [&c] { c.dma.line.set(false); };
  }
  for (DmaRequest* r : {&update_dma_, &trigger_dma_, &commutation_dma_})
    r->acknowledge = [r] { r->line.set(false); };
  base_.set_clock(clock_hz());
  clocks_.on_change([this](const ClockState&) {
    base_.set_clock(clock_hz());
    schedule();
  });
}

void Tim::set_clock_source(std::function<std::uint64_t(const ClockState&)> source) {
  clock_source_ = std::move(source);
  base_.set_clock(clock_hz());
  schedule();
}

std::uint64_t Tim::clock_hz() const {
  return clock_source_(clocks_.state());
}

void Tim::state(StateArchive& archive) {
  RegisterDevice::state(archive);
  archive(base_, overflow_event_, update_irq_, compare_irq_, irq_, trgo_, trgo2_, psc_active_,
          arr_active_, repetition_, break_active_, gate_open_);
  for (DmaRequest* r : {&update_dma_, &trigger_dma_, &commutation_dma_}) archive(r->line);
  for (Channel& c : channels_)
    archive(c.match, c.dead_time, c.oc, c.ocn, c.event, c.dma.line, c.ccr_active, c.ref, c.armed,
            c.oc_ref, c.ocn_ref, c.input, c.captures);
}

void Tim::reset() {
  const bool was_running = base_.running();
  RegisterDevice::reset();
  overflow_event_.cancel();
  base_.reset();
  base_.set_clock(clock_hz());
  psc_active_ = 0;
  arr_active_ = 0xFFFF;
  repetition_ = 0;
  break_active_ = false;
  gate_open_ = true;
  for (Channel& c : channels_) {
    c.match.cancel();
    c.dead_time.cancel();
    c.ccr_active = 0;
    c.ref = c.armed = c.oc_ref = false;
    c.ocn_ref = true;
    c.captures = 0;
    c.dma.line.set(false);
  }
  for (DmaRequest* r : {&update_dma_, &trigger_dma_, &commutation_dma_}) r->line.set(false);
  trgo_.set(false);
  trgo2_.set(false);
  if (was_running) tell_period(false);
  update_pins();
  update_irq();
}

void Tim::tell_period(bool running) {
  for (auto& listener : period_listeners_) listener(running);
}

void Tim::configure_base() {
  base_.configure(psc_active_, arr_active_, down());
}

void Tim::raise_dma(DmaRequest& request) {
  request.line.set(true);
}

// --- registers ----------------------------------------------------------------------------------

std::uint32_t Tim::read_register(std::uint32_t offset, std::uint32_t stored) {
  switch (offset) {
    case CNT: {
      std::uint32_t cnt = base_.count();
      if ((reg(CR1) & kUifremap) != 0 && (reg(SR) & kUif) != 0) cnt |= bit(31);
      return cnt;
    }
    case SR:
      settle_lazy_channels();
      return reg(SR);
    default:
      return stored;
  }
}

std::optional<std::uint32_t> Tim::peek_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset != SR) return read_register(offset, stored);
  return with_state_kept([&] { return read_register(offset, stored); });
}

bool Tim::read_steady(std::uint32_t offset) const {
  if (offset == CNT) return false;
  if (offset != SR) return true;
  // A frozen channel's flag rises lazily: SR is steady only while no such match is to come.
  for (unsigned ch = 0; ch < shape_.channels; ++ch)
    if (channels_[ch].armed && is_output(ch) && !match_observed(ch) &&
        base_.time_of_count(channels_[ch].ccr_active) != kNever)
      return false;
  return true;
}

bool Tim::write_steady(std::uint32_t offset) const {
  if (offset < CCR1 || offset >= CCR1 + 4 * shape_.channels) return false;
  const unsigned ch = (offset - CCR1) / 4;
  return is_output(ch) && (ccmr_of(ch) & bit(3)) != 0;
}

bool Tim::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  // A preloaded compare value only waits for the update: the common write of a PWM loop.
  if (write_steady(offset)) {
    store(offset, value, lanes);
    return true;
  }
  settle_lazy_channels();
  switch (offset) {
    case CR1:
      write_cr1(value, lanes);
      break;
    case CR2:
      store(CR2, value, lanes);
      if ((reg_or_zero(CR2) & kCcpc) != 0)
        report(CR2,
               "CCPC (preloaded channel controls, updated on COM) is not modelled: "
               "CCxE, CCxNE and OCxM take effect at once");
      update_trgo(false, false);
      break;
    case EGR:
      write_egr(value & lanes);
      break;
    case CCMR1:
    case CCMR2:
      write_ccmr(offset, value, lanes);
      break;
    case CCR1:
    case CCR2:
    case CCR3:
    case CCR4:
      write_ccr((offset - CCR1) / 4, value, lanes);
      break;
    case CNT:
      write_cnt(value, lanes);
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
      configure_slave();
      break;
    case BDTR:
      store(BDTR, value, lanes);
      if (break_active_) reg(BDTR) &= ~kMoe;  // MOE cannot be set while the break is active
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

void Tim::write_cr1(std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t old = store(CR1, value, lanes);
  if ((reg(CR1) & kCms) != 0 && (old & kCms) == 0)
    report(CR1, "centre-aligned counting (CMS) is not modelled: the counter counts edge-aligned");
  if ((reg(CR1) & kArpe) == 0) arr_active_ = reg(ARR);
  configure_base();
  const bool run = (reg(CR1) & kCen) != 0;
  if (run && (old & kCen) == 0) {
    base_.set_running(counts_internally());
    for (Channel& c : channels_) c.armed = true;
    tell_period(true);
  } else if (!run && (old & kCen) != 0) {
    base_.set_running(false);
    tell_period(false);
  }
  update_trgo(false, false);
}

void Tim::write_egr(std::uint32_t strobes) {
  strobes &= layout(EGR).w;  // the events this member has
  if ((strobes & kB2g) != 0) reg(SR) |= kB2if;
  if ((strobes & kBg) != 0) {
    reg(SR) |= kBif;
    reg(BDTR) &= ~kMoe;  // BG exists where BDTR does
  }
  if ((strobes & kTg) != 0) {
    reg(SR) |= kTif;
    if ((reg(DIER) & kTde) != 0) raise_dma(trigger_dma_);
  }
  if ((strobes & kComg) != 0) {
    reg(SR) |= kComif;
    if ((reg(DIER) & kComde) != 0) raise_dma(commutation_dma_);
  }
  for (unsigned ch = 0; ch < shape_.channels; ++ch) {
    if ((strobes & bit(ch + 1)) == 0) continue;
    if (is_output(ch))
      set_compare_flag(ch);
    else
      capture(ch);
  }
  if ((strobes & kUg) == 0) return;
  // Shadows first: a down-counter restarts from the ARR this update loads.
  repetition_ = shape_.repetition != 0 ? reg(RCR) : 0;
  if ((reg(CR1) & kUdis) == 0) update_event(true);
  base_.restart();
  update_trgo(false, true);
  if (base_.running()) {
    period_start();
  } else {
    for (unsigned ch = 0; ch < shape_.channels; ++ch) {
      channels_[ch].armed = true;
      evaluate_ref(ch);
    }
  }
}

void Tim::write_cnt(std::uint32_t value, std::uint32_t lanes) {
  store(CNT, value, lanes);
  base_.set_count(reg(CNT));
  for (unsigned ch = 0; ch < shape_.channels; ++ch) {
    evaluate_ref(ch);
    channels_[ch].armed = true;
  }
}

void Tim::write_ccr(unsigned ch, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t offset = CCR1 + 4 * ch;
  if (!is_output(ch)) {
    report_protected(offset, "CCRx is read-only while the channel captures");
    return;
  }
  store(offset, value, lanes);
  if ((ccmr_of(ch) & bit(3)) == 0) {
    channels_[ch].ccr_active = reg(offset);
    evaluate_ref(ch);
    channels_[ch].armed = true;
  }
}

// --- the time base ------------------------------------------------------------------------------

void Tim::update_event(bool by_software) {
  psc_active_ = reg(PSC);
  arr_active_ = reg(ARR);
  for (unsigned ch = 0; ch < shape_.channels; ++ch)
    if (is_output(ch)) channels_[ch].ccr_active = reg(CCR1 + 4 * ch);
  configure_base();
  if (shape_.break_dead_time && (reg(BDTR) & kAoe) != 0 && !break_active_) reg(BDTR) |= kMoe;
  const bool silent = by_software && (reg(CR1) & kUrs) != 0;
  if (silent) return;
  reg(SR) |= kUif;
  if ((reg(DIER) & kUde) != 0) raise_dma(update_dma_);
  if ((reg_or_zero(CR2) & kCcds) != 0)
    for (unsigned ch = 0; ch < shape_.channels; ++ch)
      if ((reg(DIER) & bit(9 + ch)) != 0) raise_dma(channels_[ch].dma);
}

// A new counter period begins now: the references restart for the PWM modes, the matches are
// armed again, and a frozen channel matching at the first count settles at once.
void Tim::period_start() {
  for (unsigned ch = 0; ch < shape_.channels; ++ch) {
    channels_[ch].armed = true;
    evaluate_ref(ch);
  }
  tell_period(true);
  settle_lazy_channels();
}

void Tim::overflow() {
  settle_lazy_channels();
  bool stopped = false;
  bool update = false;
  if (repetition_ == 0) {
    repetition_ = shape_.repetition != 0 ? reg(RCR) : 0;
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
    for (unsigned ch = 0; ch < shape_.channels; ++ch) evaluate_ref(ch);
  } else {
    period_start();
  }
  if (update) update_trgo(true, false);
  schedule();
  update_pins();
  update_irq();
}

void Tim::schedule() {
  const Picos now = scheduler_.now();
  const Picos overflow_at = base_.overflow_time();
  if (overflow_at == kNever)
    overflow_event_.cancel();
  else if (overflow_at != overflow_event_.when())
    overflow_event_.at(overflow_at);

  for (unsigned ch = 0; ch < shape_.channels; ++ch) {
    Channel& c = channels_[ch];
    Picos match_at =
        c.armed && is_output(ch) && match_observed(ch) ? base_.time_of_count(c.ccr_active) : kNever;
    if (match_at != kNever && (match_at < now || match_at >= overflow_at)) match_at = kNever;
    if (match_at == kNever)
      c.match.cancel();
    else if (match_at != c.match.when())
      c.match.at(match_at);
  }
}

// The compare matches nobody watches as they happen: CCxIF rises whenever the match has passed.
void Tim::settle_lazy_channels() {
  const Picos now = scheduler_.now();
  for (unsigned ch = 0; ch < shape_.channels; ++ch) {
    Channel& c = channels_[ch];
    if (!c.armed || !is_output(ch) || match_observed(ch)) continue;
    const Picos at = base_.time_of_count(c.ccr_active);
    if (at == kNever || at > now) continue;
    c.armed = false;
    reg(SR) |= bit(ch + 1);
  }
}

void Tim::update_irq() {
  // DIER bits 0-7 enable interrupts (BIE also for B2IF and SBIF); the bits above enable DMA.
  const std::uint32_t sr = reg(SR), dier = reg(DIER);
  const bool update = (sr & dier & (kUif | kComif | kTif | kBif)) != 0 ||
                      ((dier & kBie) != 0 && (sr & (kB2if | kSbif)) != 0);
  const bool compare = (sr & dier & bits(4, 1)) != 0;
  update_irq_.set(update);
  compare_irq_.set(compare);
  irq_.set(update || compare);
}

}  // namespace sim
