#include "sim/periph/adc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/util/splitmix.hpp"

namespace sim {

namespace {

// ISR / IER
constexpr std::uint32_t kAdrdy = bit(0), kEosmp = bit(1), kEoc = bit(2), kEos = bit(3);
constexpr std::uint32_t kOvr = bit(4), kEocal = bit(11), kCcrdy = bit(13);
constexpr std::uint32_t kAwd1 = bit(7), kAwd2 = bit(8), kAwd3 = bit(9);
constexpr std::uint32_t kAwd = kAwd1 | kAwd2 | kAwd3;
constexpr std::uint32_t kFlags = kAdrdy | kEosmp | kEoc | kEos | kOvr | kAwd | kEocal | kCcrdy;
// CR
constexpr std::uint32_t kAden = bit(0), kAddis = bit(1), kAdstart = bit(2), kAdstp = bit(4);
constexpr std::uint32_t kAdvregen = bit(28), kAdcal = bit(31);
// CFGR1
constexpr std::uint32_t kScandir = bit(2), kRes = bits(4, 3), kAlign = bit(5);
constexpr std::uint32_t kExten = bits(11, 10), kOvrmod = bit(12), kCont = bit(13);
constexpr std::uint32_t kChselrmod = bit(21);
constexpr std::uint32_t kDmaen = bit(0), kDmacfg = bit(1), kExtsel = bits(8, 6), kWait = bit(14);
constexpr std::uint32_t kAutoff = bit(15), kDiscen = bit(16), kAwd1sgl = bit(22), kAwd1en = bit(23);
constexpr std::uint32_t kAwd1ch = bits(30, 26);
constexpr std::uint32_t kCfgr1Unmodelled = kWait | kAutoff | kDiscen | kAwd1en;
constexpr std::uint32_t kCfgr1 = kDmaen | kDmacfg | kExten | kScandir | kRes | kAlign | kExtsel |
                                 kOvrmod | kCont | kChselrmod | kAwd1sgl | kAwd1ch;
constexpr BitField kCfgr1Fields[] = {
    {"WAIT", kWait}, {"AUTOFF", kAutoff}, {"DISCEN", kDiscen}, {"AWD1EN", kAwd1en}};
// CFGR2
constexpr std::uint32_t kOvse = bit(0), kOvsr = bits(4, 2), kOvss = bits(8, 5), kTovs = bit(9);
constexpr std::uint32_t kLftrig = bit(29), kCkmode = bits(31, 30);
constexpr BitField kCfgr2Fields[] = {{"OVSE", kOvse}, {"TOVS", kTovs}};
// CCR
constexpr std::uint32_t kPresc = bits(21, 18), kVrefen = bit(22), kTsen = bit(23),
                        kVbaten = bit(24);
constexpr BitField kCcrFields[] = {{"VREFEN", kVrefen}, {"TSEN", kTsen}, {"VBATEN", kVbaten}};
// IER: the analogue watchdog interrupts are stored only
constexpr BitField kIerFields[] = {{"AWD1IE", kAwd1}, {"AWD2IE", kAwd2}, {"AWD3IE", kAwd3}};
// SMPR, the watchdog thresholds and channel selections
constexpr std::uint32_t kSmp1 = bits(2, 0), kSmp2 = bits(6, 4), kSmpsel = bits(26, 8);
constexpr std::uint32_t kLt = bits(11, 0), kHt = bits(27, 16), kAwdch = bits(18, 0);
constexpr BitField kAwd2crFields[] = {{"AWD2CH", kAwdch}};
constexpr BitField kAwd3crFields[] = {{"AWD3CH", kAwdch}};

constexpr RegisterLayout kRegisters[] = {
    {.offset = Adc::ISR, .name = "ISR", .reset = 0, .w1c = kFlags},
    {.offset = Adc::IER,
     .name = "IER",
     .reset = 0,
     .rw = kAdrdy | kEosmp | kEoc | kEos | kOvr | kEocal | kCcrdy,
     .tagged = kAwd,
     .fields = kIerFields},
    {.offset = Adc::CR,
     .name = "CR",
     .reset = 0,
     .rw = kAdvregen,
     .r = kAden | kAddis | kAdstart | kAdstp | kAdcal},
    {.offset = Adc::CFGR1,
     .name = "CFGR1",
     .reset = 0,
     .rw = kCfgr1,
     .tagged = kCfgr1Unmodelled,
     .fields = kCfgr1Fields},
    {.offset = Adc::CFGR2,
     .name = "CFGR2",
     .reset = 0,
     .rw = kCkmode | kOvsr | kOvss | kLftrig,
     .tagged = kOvse | kTovs,
     .fields = kCfgr2Fields},
    {.offset = Adc::SMPR, .name = "SMPR", .reset = 0, .rw = kSmp1 | kSmp2 | kSmpsel},
    {.offset = Adc::AWD1TR, .name = "AWD1TR", .reset = 0x0FFF'0000, .rw = kHt | kLt},
    {.offset = Adc::AWD2TR, .name = "AWD2TR", .reset = 0x0FFF'0000, .rw = kHt | kLt},
    {.offset = Adc::CHSELR, .name = "CHSELR", .reset = 0, .rw = 0xFFFF'FFFF},
    {.offset = Adc::AWD3TR, .name = "AWD3TR", .reset = 0x0FFF'0000, .rw = kHt | kLt},
    {.offset = Adc::DR, .name = "DR", .reset = 0, .r = bits(15, 0)},
    {.offset = Adc::AWD2CR,
     .name = "AWD2CR",
     .reset = 0,
     .tagged = kAwdch,
     .fields = kAwd2crFields},
    {.offset = Adc::AWD3CR,
     .name = "AWD3CR",
     .reset = 0,
     .tagged = kAwdch,
     .fields = kAwd3crFields},
    {.offset = Adc::CALFACT, .name = "CALFACT", .reset = 0, .rw = bits(6, 0)},
    {.offset = Adc::CCR,
     .name = "CCR",
     .reset = 0,
     .rw = kPresc,
     .tagged = kVrefen | kTsen | kVbaten,
     .fields = kCcrFields},
};

// Sampling times in half ADC clocks for SMP codes 0-7: 1.5 … 160.5 cycles.
constexpr unsigned kSampleHalves[] = {3, 7, 15, 25, 39, 79, 159, 321};
constexpr unsigned kPrescDivider[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
constexpr std::uint64_t kNoConversion = std::numeric_limits<std::uint64_t>::max();

}  // namespace

Adc::Adc(PeriphContext context)
    : RegisterDevice("ADC", kRegisters, 0x400, context, kWords),
      ready_event_(context.scheduler,
                   [this] {
                     if (faults_.adc_never_ready || (reg(CR) & kAden) == 0) return;
                     ready_ = true;
                     reg(ISR) |= kAdrdy;
                     update_irq();
                   }),
      disable_event_(context.scheduler,
                     [this] {
                       reg(CR) &= ~(kAden | kAddis);
                       ready_ = false;
                     }),
      calibration_event_(context.scheduler,
                         [this] {
                           reg(CR) &= ~kAdcal;
                           reg(CALFACT) = kCalibrationFactor;
                           reg(DR) = kCalibrationFactor;
                           reg(ISR) |= kEocal;
                           update_irq();
                         }),
      config_event_(context.scheduler,
                    [this] {
                      config_busy_ = false;
                      reg(ISR) |= kCcrdy;
                      update_irq();
                    }),
      irq_event_(context.scheduler, [this] {
        settle(scheduler_.now());
        update_irq();
        schedule_irq_event();
      }) {
  clocks_.on_change([this](const ClockState&) { clock_changed(); });
  kernel_clock_.on_change([this] { clock_changed(); });
  dma_.complete = [this] {
    dma_done_ = true;
    update_dma();
  };
}

void Adc::reset() {
  RegisterDevice::reset();
  ready_event_.cancel();
  disable_event_.cancel();
  calibration_event_.cancel();
  config_event_.cancel();
  irq_event_.cancel();
  ready_ = config_busy_ = active_ = false;
  next_change_ = kNever;
  sequence_.clear();
  frozen_k_ = kNoConversion;
  dma_done_ = false;
  regulator_ready_ = 0;
  update_dma();
  update_irq();
}

void Adc::connect_input(unsigned channel, Signal<double>& volts) {
  connected_[channel] = true;
  volts_[channel] = volts.value();
  volts.connect([this, channel](const double& v) { input_changed(channel, v); });
}

std::uint64_t Adc::adc_clock_hz() const {
  const ClockState& c = clocks_.state();
  switch (field(reg(CFGR2), 31, 30)) {
    case 1:
      return c.pclk_hz / 2;
    case 2:
      return c.pclk_hz / 4;
    case 3:
      return c.pclk_hz;
    default: {
      const unsigned presc = field(reg(CCR), 21, 18);
      return kernel_clock_.hz() / kPrescDivider[std::min(presc, 11u)];
    }
  }
}

Picos Adc::after_clocks(unsigned clocks) const {
  const std::uint64_t hz = adc_clock_hz();
  return hz == 0 ? kNever : scheduler_.now() + cycles_to_picos_ceil(clocks, hz);
}

// --- the sequence, derived from time ---------------------------------------------------------

std::uint64_t Adc::halves_at(std::uint64_t k) const {
  const std::uint64_t n = sequence_.size();
  return (k / n) * sequence_halves_ + prefix_[k % n];
}

Picos Adc::time_of_halves(std::uint64_t absolute_halves) const {
  if (uniform_ps_ != 0) {
    const std::uint64_t per = sequence_halves_ / sequence_.size();
    const std::uint64_t rel = absolute_halves - halves_at(base_);
    return start_ + rel / per * uniform_ps_ + (rel % per ? uniform_sample_ps_ : 0);
  }
  return start_ + cycles_to_picos_ceil(absolute_halves - halves_at(base_), hz2_);
}

Picos Adc::sample_end_of(std::uint64_t k) const {
  if (uniform_ps_ != 0) return start_ + (k - base_) * uniform_ps_ + uniform_sample_ps_;
  return time_of_halves(halves_at(k) + sample_[k % sequence_.size()]);
}

std::uint64_t Adc::completed_by(Picos t) const {
  if (t < start_) return base_;
  if (uniform_ps_ != 0) return std::min(base_ + (t - start_) / uniform_ps_, limit_);
  const std::uint64_t h = halves_at(base_) + picos_to_cycles(t - start_, hz2_);
  const std::uint64_t n = sequence_.size();
  std::uint64_t k = (h / sequence_halves_) * n;
  const std::uint64_t rem = h % sequence_halves_;
  for (std::uint64_t i = 0; i < n && prefix_[i + 1] <= rem; ++i) ++k;
  return std::min(k, limit_);
}

std::uint32_t Adc::convert(std::uint64_t k) const {
  const unsigned channel = sequence_.size() == 1 ? sequence_[0] : sequence_[k % sequence_.size()];
  if (faults_.adc_noise_lsb != 0) {
    return code_of(k == frozen_k_ ? frozen_volts_ : volts_[channel], noise_of(k));
  }
  if (k == frozen_k_) return code_of(frozen_volts_);
  return codes_[channel];
}

// Conversion k's noise: a Gaussian draw (Box-Muller) fixed by the seed and k alone, so a run and
// its replay from a snapshot see the same codes.
double Adc::noise_of(std::uint64_t k) const {
  const std::uint64_t key = splitmix(faults_.noise_seed) ^ splitmix(k);
  const double u1 = 1.0 - unit_draw(key), u2 = unit_draw(key + 1);
  return faults_.adc_noise_lsb * std::sqrt(-2.0 * std::log(u1)) *
         std::cos(2 * std::numbers::pi * u2);
}

void Adc::update_codes() {
  for (unsigned ch = 0; ch < kChannels; ++ch) codes_[ch] = code_of(volts_[ch]);
}

std::uint32_t Adc::code_of(double v, double error_lsb) const {
  const unsigned full = (1u << resolution_bits_) - 1;
  const double ideal = std::clamp(v / kVref, 0.0, 1.0) * full;
  const double scaled =
      std::round(std::clamp(ideal + faults_.adc_offset_lsb + error_lsb, 0.0, double(full)));
  std::uint32_t code = static_cast<std::uint32_t>(scaled);
  if (left_align_) code <<= resolution_bits_ == 6 ? 2 : 16 - resolution_bits_;
  return code;
}

void Adc::settle(Picos t) {
  if (!active_ || hz2_ == 0 || t < next_change_) return;
  const std::uint64_t complete = completed_by(t);
  if (complete > done_) {
    const std::uint64_t first = done_, last = complete - 1;
    std::uint32_t& isr = reg(ISR);
    const bool unread = (isr & kEoc) != 0;
    if ((reg(CFGR1) & kOvrmod) != 0) {
      reg(DR) = convert(last);
      if (unread || complete - first > 1) isr |= kOvr;
    } else if (unread) {
      isr |= kOvr;
    } else {
      reg(DR) = convert(first);
      if (complete - first > 1) isr |= kOvr;
    }
    isr |= kEoc;
    update_dma();
    if (complete > sampled_) isr |= kEosmp;
    sampled_ = std::max(sampled_, complete);
    const std::uint64_t n = sequence_.size();
    if (n == 1 || (last + 1) / n > first / n) isr |= kEos;
    done_ = complete;
    if (done_ >= limit_) {
      active_ = false;
      // Under a hardware trigger ADSTART stays set: the next trigger starts the next sequence.
      if ((reg(CFGR1) & kExten) == 0) reg(CR) &= ~kAdstart;
      return;
    }
  }
  if (sampled_ == done_ && t >= sample_end_of(done_)) {
    reg(ISR) |= kEosmp;
    sampled_ = done_ + 1;
  }
  update_next_change();
}

// Nothing in ISR or DR can change before this instant: reads in between skip the arithmetic.
void Adc::update_next_change() {
  next_change_ = !active_ || hz2_ == 0 ? kNever
                 : sampled_ > done_    ? end_of(done_)
                                       : sample_end_of(done_);
}

void Adc::start_sequence() {
  const std::uint32_t cfgr1 = reg(CFGR1), chselr = reg(CHSELR), smpr = reg(SMPR);
  sequence_.clear();
  if ((cfgr1 & kChselrmod) == 0) {
    for (unsigned ch = 0; ch < kChannels; ++ch)
      if (chselr & bit(ch)) sequence_.push_back(ch);
    if (cfgr1 & kScandir) std::reverse(sequence_.begin(), sequence_.end());
  } else {
    for (unsigned step = 0; step < 8; ++step) {
      const unsigned ch = field(chselr, 4 * step + 3, 4 * step);
      if (ch == 0xF) break;
      sequence_.push_back(ch);
    }
  }
  if (sequence_.empty()) {
    report(CHSELR, "ADSTART with no channel selected: nothing converts");
    return;
  }
  resolution_bits_ = 12 - 2 * field(cfgr1, 4, 3);
  left_align_ = (cfgr1 & kAlign) != 0;
  const unsigned conversion_halves = 2 * resolution_bits_ + 1;  // 12.5, 10.5, 8.5, 6.5 cycles
  prefix_.assign(1, 0);
  sample_.clear();
  for (unsigned ch : sequence_) {
    if (ch >= 12) report(CHSELR, "internal channels (12 and up) are not modelled; they read 0 V");
    const unsigned smp = (smpr & bit(8 + ch)) ? field(smpr, 6, 4) : field(smpr, 2, 0);
    sample_.push_back(kSampleHalves[smp]);
    prefix_.push_back(prefix_.back() + kSampleHalves[smp] + conversion_halves);
  }
  sequence_halves_ = prefix_.back();
  update_codes();
  start_ = scheduler_.now();
  base_ = done_ = sampled_ = 0;
  limit_ = (cfgr1 & kCont) ? kNoConversion : sequence_.size();
  hz2_ = 2 * adc_clock_hz();
  update_uniform();
  frozen_k_ = kNoConversion;
  active_ = true;
  update_next_change();
  if (hz2_ == 0) report(CFGR2, "conversion started with the ADC clock off");
}

void Adc::stop_sequence() {
  settle(scheduler_.now());
  active_ = false;
  frozen_k_ = kNoConversion;
  next_change_ = kNever;
  reg(CR) &= ~(kAdstart | kAdstp);
}

void Adc::input_changed(unsigned channel, double volts) {
  const Picos now = scheduler_.now();
  settle(now);
  if (active_ && hz2_ != 0 && sequence_[done_ % sequence_.size()] == channel &&
      now >= sample_end_of(done_) && frozen_k_ != done_) {
    frozen_k_ = done_;
    frozen_volts_ = volts_[channel];
  }
  volts_[channel] = volts;
  codes_[channel] = code_of(volts);
}

void Adc::update_uniform() {
  uniform_ps_ = uniform_sample_ps_ = 0;
  if (hz2_ == 0) return;
  const std::uint64_t n = sequence_.size();
  const std::uint64_t per = sequence_halves_ / n;
  for (std::uint64_t i = 0; i < n; ++i)
    if (prefix_[i + 1] - prefix_[i] != per || sample_[i] != sample_[0]) return;
  const auto exact = [this](std::uint64_t halves) {
    const auto product = static_cast<unsigned __int128>(halves) * kPicosPerSecond;
    return product % hz2_ == 0 ? static_cast<Picos>(product / hz2_) : 0;
  };
  const Picos conversion = exact(per), sampling = exact(sample_[0]);
  if (conversion != 0 && sampling != 0) {
    uniform_ps_ = conversion;
    uniform_sample_ps_ = sampling;
  }
}

void Adc::clock_changed() {
  if (!active_ || 2 * adc_clock_hz() == hz2_) return;
  const Picos now = scheduler_.now();
  settle(now);
  if (!active_) return;
  base_ = done_;
  sampled_ = done_;  // the conversion in progress starts again, sampling included
  start_ = now;
  hz2_ = 2 * adc_clock_hz();
  update_uniform();
  update_next_change();
  schedule_irq_event();
}

// --- registers ---------------------------------------------------------------------------------

std::uint32_t Adc::read_register(std::uint32_t offset, std::uint32_t stored) {
  switch (offset) {
    case ISR:
    case CR:
      settle(scheduler_.now());
      return reg(offset);
    case DR: {
      settle(scheduler_.now());
      const std::uint32_t dr = reg(DR);
      dr_read_took_eoc_ = (reg(ISR) & kEoc) != 0;
      if (dr_read_took_eoc_) {
        reg(ISR) &= ~kEoc;
        update_dma();
        update_irq();
        schedule_irq_event();
      }
      return dr;
    }
    default:
      return stored;
  }
}

// ISR, CR and DR as a read would find them: the running sequence caught up to now, then put back
// as it was, so that a look changes nothing. A DR read with EOC set takes EOC.
std::optional<std::uint32_t> Adc::peek_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset != ISR && offset != CR && offset != DR) return stored;
  return with_state_kept([&]() -> std::optional<std::uint32_t> {
    settle(scheduler_.now());
    if (offset == DR && (reg(ISR) & kEoc) != 0) return std::nullopt;
    return reg(offset);
  });
}

// ISR, CR and DR follow the running sequence lazily. Without one they change only through writes
// and events. While one runs, only a DR read can be steady, and only when every conversion gives
// the code DR already holds: one channel converting continuously, its input unchanged since the
// conversion in progress began, OVR, EOS and EOSMP already set, and no interrupt enabled. The read
// still clears EOC and the next conversion sets it again, so the state a read leaves depends only
// on the time of that read, which the fast-forward replays. (Two equal passes alone prove nothing:
// with OVRMOD 0, DR keeps the first conversion after the last read, so the first pass after an
// input change still reads the old code.)
bool Adc::read_steady(std::uint32_t offset) const {
  switch (offset) {
    case ISR:
    case CR:
      return !active_;
    case DR: {
      if (!active_) return !dr_read_took_eoc_;
      constexpr std::uint32_t kSticky = kOvr | kEos | kEosmp;
      const bool input_settled = frozen_k_ == kNoConversion || frozen_k_ < done_;
      return faults_.adc_noise_lsb == 0 && limit_ == kNoConversion && sequence_.size() == 1 &&
             hz2_ != 0 && reg(IER) == 0 && (reg(ISR) & kSticky) == kSticky && input_settled &&
             reg(DR) == codes_[sequence_[0]];
    }
    default:
      return true;
  }
}

// A change of the scan mode or direction is applied as a new channel configuration is.
void Adc::write_cfgr1(std::uint32_t value, std::uint32_t lanes, bool enabled, bool converting) {
  if (converting) {
    report_protected(CFGR1, "CFGR1 changes only while ADSTART is 0");
    return;
  }
  const std::uint32_t protect = enabled ? kRes : 0;
  if (((value ^ reg(CFGR1)) & lanes & protect) != 0)
    report_protected(CFGR1, "RES changes only while ADEN is 0");
  const std::uint32_t old = store(CFGR1, value, lanes, protect);
  if (((old ^ reg(CFGR1)) & (kChselrmod | kScandir)) != 0) {
    config_busy_ = true;
    config_event_.at(after_clocks(kConfigClocks));
  }
}

void Adc::write_chselr(std::uint32_t value, std::uint32_t lanes, bool converting) {
  if (converting || config_busy_) {
    report_protected(CHSELR, converting ? "CHSELR changes only while ADSTART is 0"
                                        : "the previous channel configuration is still "
                                          "being applied (wait for CCRDY)");
    return;
  }
  store(CHSELR, value, lanes);
  config_busy_ = true;
  config_event_.at(after_clocks(kConfigClocks));
}

bool Adc::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  settle(scheduler_.now());
  const std::uint32_t cr = reg(CR);
  const bool enabled = (cr & kAden) != 0, converting = (cr & kAdstart) != 0;
  switch (offset) {
    case CR:
      write_cr(value, lanes);
      break;
    case ISR:
      store(ISR, value, lanes);
      break;
    case CFGR1:
      write_cfgr1(value, lanes, enabled, converting);
      break;
    case CFGR2:
    case CCR:
      if (enabled) {
        report_protected(offset, "the ADC clock settings change only while ADEN is 0");
        break;
      }
      store(offset, value, lanes);
      break;
    case SMPR:
      if (converting) {
        report_protected(SMPR, "SMPR changes only while ADSTART is 0");
        break;
      }
      store(SMPR, value, lanes);
      break;
    case CHSELR:
      write_chselr(value, lanes, converting);
      break;
    case CALFACT:
      if (!enabled || converting) {
        report_protected(CALFACT, "CALFACT is written with ADEN 1 and no conversion running");
        break;
      }
      store(CALFACT, value, lanes);
      break;
    default:
      store(offset, value, lanes);
      break;
  }
  update_dma();
  update_irq();
  schedule_irq_event();
  return true;
}

std::uint32_t Adc::start_calibration(std::uint32_t cr, std::uint32_t busy) {
  if ((cr & (kAden | busy)) != 0) {
    report_protected(CR, "ADCAL needs ADEN 0 and no operation in progress");
    return cr;
  }
  cr |= kAdcal;
  if ((cr & kAdvregen) == 0) {
    // Seen on G0 silicon: calibration without the regulator never completes.
    report(CR, "ADCAL set with the regulator off (ADVREGEN 0): the calibration never completes");
    return cr;
  }
  if (scheduler_.now() < regulator_ready_)
    report(CR, "ADCAL within the regulator start-up time (20 us after ADVREGEN)");
  calibration_event_.at(after_clocks(kCalibrationClocks));
  return cr;
}

std::uint32_t Adc::enable(std::uint32_t cr, std::uint32_t busy) {
  if ((cr & busy) != 0) {
    report_protected(CR, "ADEN is set only while ADCAL, ADSTP, ADSTART and ADDIS are 0");
    return cr;
  }
  cr |= kAden;
  // Drivers in use on boards enable the ADC without ADVREGEN and see ADRDY and results: the
  // misuse is reported once, the ADC becomes ready as usual.
  if ((cr & kAdvregen) == 0)
    report(CR,
           "ADEN set with the regulator off (ADVREGEN 0): enable the regulator and wait 20 us "
           "first");
  else if (scheduler_.now() < regulator_ready_)
    report(CR, "ADEN within the regulator start-up time (20 us after ADVREGEN)");
  ready_event_.at(after_clocks(kReadyClocks));
  return cr;
}

void Adc::write_cr(std::uint32_t value, std::uint32_t lanes) {
  settle(scheduler_.now());
  std::uint32_t cr = reg(CR);
  const std::uint32_t v = value & lanes;
  const std::uint32_t busy = kAdcal | kAdstp | kAdstart | kAddis;

  if ((lanes & kAdvregen) != 0 && ((v ^ cr) & kAdvregen) != 0) {
    if ((cr & kAden) != 0)
      report_protected(CR, "ADVREGEN changes only while the ADC is disabled");
    else
      cr ^= kAdvregen;
    if ((cr & kAdvregen) != 0) regulator_ready_ = scheduler_.now() + kRegulatorStartup;
  }
  if ((v & kAdcal) != 0 && (cr & kAdcal) == 0) cr = start_calibration(cr, busy);
  if ((v & kAden) != 0 && (cr & kAden) == 0) cr = enable(cr, busy);
  if ((v & kAddis) != 0 && (cr & kAddis) == 0) {
    if ((cr & kAden) == 0 || (cr & kAdstart) != 0) {
      report_protected(CR, "ADDIS needs ADEN 1 and ADSTART 0");
    } else {
      cr |= kAddis;
      ready_event_.cancel();
      disable_event_.at(after_clocks(kDisableClocks));
    }
  }
  reg(CR) = cr;
  if ((v & kAdstp) != 0 && (cr & kAdstart) != 0) stop_sequence();
  cr = reg(CR);
  if ((v & kAdstart) != 0 && (cr & kAdstart) == 0) {
    if ((cr & kAden) == 0 || !ready_ || (cr & kAddis) != 0) {
      report_protected(CR, "ADSTART before the ADC is ready (ADRDY)");
    } else if (config_busy_) {
      report_protected(CR, "ADSTART while the channel configuration is being applied (CCRDY)");
    } else {
      reg(CR) |= kAdstart;
      dma_done_ = false;
      const unsigned extsel = field(reg(CFGR1), 8, 6);
      if ((reg(CFGR1) & kExten) == 0)
        start_sequence();
      else if (extsel == 2 || extsel == 6)
        report(CFGR1,
               "EXTSEL names TIM2/TIM4, which the STM32G070 does not have: no trigger comes");
    }
  }
}

// --- interrupts --------------------------------------------------------------------------------

void Adc::schedule_irq_event() {
  // A DMA request rises with EOC, so EOC is an event whenever the DMA takes the results.
  const std::uint32_t isr = reg(ISR), ier = reg(IER) | (dma_wanted() ? kEoc : 0);
  if (!active_ || hz2_ == 0 || (ier & ~isr & (kEosmp | kEoc | kEos | kOvr)) == 0) {
    irq_event_.cancel();
    return;
  }
  Picos when = kNever;
  const auto consider = [&](std::uint64_t k, bool sampling) {
    if (k >= limit_) return;
    when = std::min(when, sampling ? sample_end_of(k) : end_of(k));
  };
  if ((ier & kEosmp) && !(isr & kEosmp)) consider(sampled_ > done_ ? done_ + 1 : done_, true);
  if ((ier & kEoc) && !(isr & kEoc)) consider(done_, false);
  if ((ier & kOvr) && !(isr & kOvr)) consider((isr & kEoc) ? done_ : done_ + 1, false);
  if ((ier & kEos) && !(isr & kEos)) {
    const std::uint64_t n = sequence_.size();
    consider(done_ + (n - 1 - done_ % n), false);
  }
  if (when == kNever)
    irq_event_.cancel();
  else if (when != irq_event_.when())
    irq_event_.at(when);
}

void Adc::update_irq() {
  irq_.set((reg(ISR) & reg(IER) & kFlags) != 0);
}

// --- hardware triggers and DMA (RM0454 §14.5, §14.6.5) ------------------------------------------

void Adc::connect_trigger(unsigned extsel, Signal<bool>& source) {
  source.connect([this, extsel](const bool& level) { trigger(extsel, level); });
}

// EXTEN 01 rising, 10 falling, 11 both edges of the EXTSEL input start a sequence while ADSTART
// is set and none is running; a trigger during a conversion is ignored, as on the chip.
void Adc::trigger(unsigned extsel, bool level) {
  if (triggers_[extsel] == level) return;
  triggers_[extsel] = level;
  const std::uint32_t cfgr1 = reg(CFGR1);
  const unsigned exten = field(cfgr1, 11, 10);
  if (exten == 0 || field(cfgr1, 8, 6) != extsel || !clock_on()) return;
  if (!(exten == 3 || (exten == 1 && level) || (exten == 2 && !level))) return;
  settle(scheduler_.now());
  if ((reg(CR) & kAdstart) == 0 || active_) return;
  start_sequence();
  update_irq();
  schedule_irq_event();
}

// DMAEN: one request per EOC, served by the DMA reading DR. One-shot (DMACFG 0) stops after the
// DMA's last item; with OVRMOD 0 an overrun stops the requests until OVR is cleared.
bool Adc::dma_wanted() const {
  const std::uint32_t cfgr1 = reg(CFGR1);
  if ((cfgr1 & kDmaen) == 0) return false;
  if (dma_done_ && (cfgr1 & kDmacfg) == 0) return false;
  return (cfgr1 & kOvrmod) != 0 || (reg(ISR) & kOvr) == 0;
}

void Adc::update_dma() {
  dma_.line.set(dma_wanted() && (reg(ISR) & kEoc) != 0);
}

}  // namespace sim
