// The capture/compare channels of the timer family (RM0454 §19.3.5-19.3.16, §20.3.5-20.3.12):
// output compare and PWM on OCxREF, input capture from TIx with its edge selection and prescaler,
// the output stage with polarity, complementary output and dead time, MOE/OSSR/OSSI and the
// break, and the master-mode output TRGO/TRGO2.
#include "sim/periph/tim.hpp"

namespace sim {

namespace {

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

// CCMRx, one channel's byte (see ccmr_of): CCxS 1:0, OCxPE 3 / ICxPSC 3:2, OCxM 6:4 and bit 8.
constexpr std::uint32_t kCcs = bits(1, 0);
// CCER, one channel's nibble
constexpr std::uint32_t kCce = bit(0), kCcp = bit(1), kCcne = bit(2), kCcnp = bit(3);
// BDTR
constexpr std::uint32_t kOssi = bit(10), kOssr = bit(11), kBke = bit(12), kBkp = bit(13);
constexpr std::uint32_t kMoe = bit(15);
// CR1 / CR2 / SR / DIER
constexpr std::uint32_t kCen = bit(0);
constexpr std::uint32_t kCcds = bit(3), kBif = bit(7), kBkine = bit(0);

}  // namespace

// The channel's byte of CCMR1/CCMR2 with OCxM[3] moved to bit 8.
std::uint32_t Tim::ccmr_of(unsigned ch) const {
  const std::uint32_t ccmr = reg(ch < 2 ? CCMR1 : CCMR2);
  const unsigned half = 8 * (ch % 2);
  return ((ccmr >> half) & 0xFF) | (((ccmr >> (16 + half)) & 1) << 8);
}

unsigned Tim::oc_mode(unsigned ch) const {
  const std::uint32_t c = ccmr_of(ch);
  return field(c, 6, 4) | (field(c, 8, 8) << 3);
}

// Whether the match must happen as an event: it moves OCxREF, raises an interrupt or a DMA
// request, or pulses TRGO or a trigger output someone listens to.
bool Tim::match_observed(unsigned ch) const {
  const unsigned mode = oc_mode(ch);
  if (mode >= kActiveOnMatch && mode <= kToggle) return true;
  if (mode == kPwm1 || mode == kPwm2) return true;
  const std::uint32_t dier = reg(DIER);
  if ((dier & bit(ch + 1)) != 0) return true;
  if ((dier & bit(9 + ch)) != 0 && (reg_or_zero(CR2) & kCcds) == 0) return true;
  if (ch == 0 && shape_.master && field(reg_or_zero(CR2), 6, 4) == 3) return true;
  if (ch == 3 && shape_.master2 && field(reg_or_zero(CR2), 23, 20) == 10) return true;
  return channels_[ch].event_listened;
}

void Tim::set_ref(unsigned ch, bool level) {
  Channel& c = channels_[ch];
  if (level == c.ref) return;
  c.ref = level;
  const std::uint32_t ccer = reg_or_zero(CCER) >> (4 * ch);
  const bool both = (ccer & kCce) != 0 && (ccer & kCcne) != 0 && ch < shape_.complementary;
  const Picos dt = both ? dead_time() : 0;
  if (dt == 0) {
    c.dead_time.cancel();
    c.oc_ref = level;
    c.ocn_ref = !level;
    return;
  }
  // The output going inactive follows at once; the one going active waits for the dead time.
  if (level)
    c.ocn_ref = false;
  else
    c.oc_ref = false;
  c.dead_time.at(scheduler_.now() + dt);
}

void Tim::dead_time_elapsed(unsigned ch) {
  Channel& c = channels_[ch];
  c.oc_ref = c.ref;
  c.ocn_ref = !c.ref;
  update_pins();
}

// DTG coding (BDTR[7:0]) in units of t_DTS = t_CK_INT x 1, 2 or 4 (CR1.CKD).
Picos Tim::dead_time() const {
  const std::uint32_t dtg = reg(BDTR) & 0xFF;
  std::uint64_t units = 0;
  if ((dtg & 0x80) == 0)
    units = dtg;
  else if ((dtg & 0xC0) == 0x80)
    units = (64 + (dtg & 0x3F)) * 2;
  else if ((dtg & 0xE0) == 0xC0)
    units = (32 + (dtg & 0x1F)) * 8;
  else
    units = (32 + (dtg & 0x1F)) * 16;
  const std::uint64_t hz = clock_hz();
  if (units == 0 || hz == 0) return 0;
  const unsigned ckd = field(reg(CR1), 9, 8);
  return cycles_to_picos_ceil(units << (ckd > 2 ? 2 : ckd), hz);
}

// OCxREF in the PWM and forced modes follows CNT against the compare value at every instant.
void Tim::evaluate_ref(unsigned ch) {
  if (!is_output(ch)) return;
  const std::uint32_t ccr = channels_[ch].ccr_active;
  const std::uint32_t cnt = base_.count();
  bool level = channels_[ch].ref;
  switch (oc_mode(ch)) {
    case kPwm1:
      level = down() ? cnt <= ccr : cnt < ccr;
      break;
    case kPwm2:
      level = down() ? cnt > ccr : cnt >= ccr;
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
  set_ref(ch, level);
}

void Tim::write_ccmr(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  store(offset, value, lanes);
  const unsigned first = offset == CCMR1 ? 0 : 2;
  for (unsigned ch = first; ch < first + 2 && ch < shape_.channels; ++ch) {
    Channel& c = channels_[ch];
    const std::uint32_t ccmr = ccmr_of(ch);
    if ((ccmr & kCcs) == 3) report(offset, "capture from TRC (CCxS 11) is not modelled");
    if (is_output(ch) && oc_mode(ch) > kPwm2)
      report(offset, "the extended output compare modes (OCxM[3] set) are not modelled");
    if (!is_output(ch) && field(ccmr, 7, 4) != 0)
      report(offset, "the input filter (ICxF) takes no time in this model");
    if (is_output(ch) && (ccmr & bit(3)) == 0) c.ccr_active = reg(CCR1 + 4 * ch);
    evaluate_ref(ch);
    c.armed = true;
  }
}

void Tim::set_compare_flag(unsigned ch) {
  reg(SR) |= bit(ch + 1);
  if ((reg(DIER) & bit(9 + ch)) != 0 && (reg_or_zero(CR2) & kCcds) == 0)
    raise_dma(channels_[ch].dma);
  Channel& c = channels_[ch];
  c.event.set(true);
  c.event.set(false);
  if (ch == 0) update_trgo(false, false, true);
  if (ch == 3) update_trgo(false, false, false, true);
}

void Tim::compare_match(unsigned ch) {
  Channel& c = channels_[ch];
  c.armed = false;
  if (is_output(ch)) {
    switch (oc_mode(ch)) {
      case kActiveOnMatch:
        set_ref(ch, true);
        break;
      case kInactiveOnMatch:
        set_ref(ch, false);
        break;
      case kToggle:
        set_ref(ch, !c.ref);
        break;
      default:
        evaluate_ref(ch);
        break;
    }
    set_compare_flag(ch);
    update_trgo(false, false);
  }
  schedule();
  update_pins();
  update_irq();
}

// --- input capture ------------------------------------------------------------------------------

void Tim::capture(unsigned ch) {
  const std::uint32_t ccr = CCR1 + 4 * ch;
  reg(ccr) = base_.count();
  if ((reg(SR) & bit(ch + 1)) != 0) reg(SR) |= bit(9 + ch);  // CCxOF: the last capture was unread
  set_compare_flag(ch);
}

bool Tim::captures_from(unsigned c, unsigned ch) const {
  const unsigned source = field(ccmr_of(c), 1, 0);
  return (source == 1 && c == ch) || (source == 2 && (c ^ 1u) == ch);
}

void Tim::input(unsigned ch, bool level) {
  if (ch >= shape_.channels || channels_[ch].input == level) return;
  channels_[ch].input = level;
  if (!clock_on()) return;
  bool listened = slave_mode() != 0;
  for (unsigned c = 0; c < shape_.channels; ++c) listened = listened || captures_from(c, ch);
  if (!listened) return;  // an output channel sees its own pin: nothing to do
  settle_lazy_channels();
  for (unsigned c = 0; c < shape_.channels; ++c)
    if (captures_from(c, ch)) input_edge(c, level);
  if (shape_.slave) slave_input(ch, level);
  schedule();
  update_pins();
  update_irq();
}

// CCxP/CCxNP choose the edge: 00 rising, 01 falling, 11 both (10 is reserved).
void Tim::input_edge(unsigned ch, bool rising) {
  const std::uint32_t ccer = reg_or_zero(CCER) >> (4 * ch);
  if ((ccer & kCce) == 0) return;
  const bool p = (ccer & kCcp) != 0, np = (ccer & kCcnp) != 0;
  const bool taken = p && np ? true : p ? !rising : rising;
  if (!taken) return;
  Channel& c = channels_[ch];
  const unsigned every = 1u << field(ccmr_of(ch), 3, 2);
  if (++c.captures < every) return;
  c.captures = 0;
  capture(ch);
}

// --- output stage
// ---------------------------------------------------------------------------------

void Tim::break_input(bool level) {
  if (!shape_.break_dead_time) return;
  const std::uint32_t bdtr = reg(BDTR);
  const bool bkine = !has_register(AF1) || (reg(AF1) & kBkine) != 0;
  const bool enabled = (bdtr & kBke) != 0 && bkine;
  const bool active = enabled && level == ((bdtr & kBkp) != 0);
  if (active == break_active_) return;
  break_active_ = active;
  if (active) {
    reg(BDTR) &= ~kMoe;
    reg(SR) |= kBif;
  }
  update_pins();
  update_irq();
}

void Tim::update_pins() {
  const std::uint32_t bdtr = shape_.break_dead_time ? reg(BDTR) : kMoe;
  const bool moe = (bdtr & kMoe) != 0;
  for (unsigned ch = 0; ch < shape_.channels; ++ch) {
    const Channel& c = channels_[ch];
    const std::uint32_t ccer = reg_or_zero(CCER) >> (4 * ch);
    const bool cce = (ccer & kCce) != 0 && is_output(ch);
    const bool ccne = (ccer & kCcne) != 0 && ch < shape_.complementary;
    const bool p = (ccer & kCcp) != 0, np = (ccer & kCcnp) != 0;
    Drive oc, ocn;
    if (moe) {
      // One output alone follows OCxREF itself; both together are complementary.
      if (cce)
        oc = {true, (ccne ? c.oc_ref : c.ref) != p};
      else if ((bdtr & kOssr) != 0 && (ccne || shape_.break_dead_time))
        oc = {true, p};
      if (ccne)
        ocn = {true, (cce ? c.ocn_ref : c.ref) != np};
      else if ((bdtr & kOssr) != 0 && cce && ch < shape_.complementary)
        ocn = {true, np};
    } else if ((bdtr & kOssi) != 0) {
      const std::uint32_t cr2 = reg_or_zero(CR2);
      if (cce) oc = {true, (cr2 & bit(8 + 2 * ch)) != 0};
      if (ccne) ocn = {true, (cr2 & bit(9 + 2 * ch)) != 0};
    }
    channels_[ch].oc.set(oc);
    channels_[ch].ocn.set(ocn);
  }
}

// --- master mode
// ------------------------------------------------------------------------------------

// TRGO (MMS) and TRGO2 (MMS2, TIM1): pulses for the reset, update and compare events, levels for
// the enable and OCxREF selections.
bool Tim::mms_level(unsigned code) const {
  switch (code) {
    case 1:
      return (reg(CR1) & kCen) != 0;
    case 4:
    case 5:
    case 6:
    case 7:
      return code - 4 < shape_.channels && channels_[code - 4].ref;
    default:
      return false;
  }
}

void Tim::update_trgo(bool update_pulse, bool reset_pulse, bool cc1_pulse, bool cc4_pulse) {
  const auto drive = [&](Signal<bool>& out, unsigned code, bool pulse) {
    if (pulse) {
      out.set(true);
      out.set(false);
    }
    out.set(mms_level(code));
  };
  if (shape_.master) {
    const unsigned mms = field(reg_or_zero(CR2), 6, 4);
    drive(trgo_, mms,
          (mms == 0 && reset_pulse) || (mms == 2 && update_pulse) || (mms == 3 && cc1_pulse));
  }
  if (shape_.master2) {
    unsigned mms2 = field(reg_or_zero(CR2), 23, 20);
    const bool pulse = (mms2 == 0 && reset_pulse) || (mms2 == 2 && update_pulse) ||
                       (mms2 == 3 && cc1_pulse) || (mms2 == 10 && cc4_pulse);
    if (mms2 >= 8 && mms2 != 10) report(CR2, "MMS2 codes 8, 9 and 11-15 are not modelled");
    drive(trgo2_, mms2 >= 4 && mms2 <= 7 ? mms2 : mms2 == 1 ? 1 : 0, pulse);
  }
}

}  // namespace sim
