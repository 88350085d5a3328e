// The slave-mode controller of the timer family (RM0454 §19.3.19-19.3.24, §20.3.13-20.3.18):
// the encoder interface on TI1/TI2, and the reset, gated, trigger, external-clock-1 and combined
// reset+trigger modes on the trigger input TRGI chosen by SMCR.TS among TI1F_ED, TI1FP1 and
// TI2FP2. The internal triggers ITR0-3 and ETRF are not driven on this board.
//
// Model choices: in the encoder and external-clock modes each counted edge moves CNT by one
// (the prescaler is not applied); an edge counted onto a compare value makes the match there.
#include "sim/periph/tim.hpp"

namespace sim {

namespace {

constexpr std::uint32_t kCen = bit(0), kDir = bit(4), kUdis = bit(1);
constexpr std::uint32_t kTif = bit(6), kTde = bit(14);

enum SlaveMode : unsigned {
  kOff = 0,
  kEncoder1 = 1,
  kEncoder2 = 2,
  kEncoder3 = 3,
  kReset = 4,
  kGated = 5,
  kTrigger = 6,
  kExternalClock = 7,
  kResetTrigger = 8,
};
enum Trigger : unsigned { kTi1Edge = 4, kTi1fp1 = 5, kTi2fp2 = 6 };

}  // namespace

unsigned Tim::slave_mode() const {
  if (!shape_.slave) return kOff;
  const std::uint32_t smcr = reg(SMCR);
  return field(smcr, 2, 0) | (field(smcr, 16, 16) << 3);
}

// Whether the counter runs on the internal clock (CK_INT) when enabled.
bool Tim::counts_internally() const {
  const unsigned mode = slave_mode();
  if (mode >= kEncoder1 && mode <= kEncoder3) return false;
  if (mode == kExternalClock) return false;
  if (mode == kGated) return gate_open_;
  return true;
}

void Tim::configure_slave() {
  const unsigned mode = slave_mode();
  const unsigned ts = field(reg(SMCR), 6, 4) | (field(reg(SMCR), 21, 20) << 3);
  if (mode > kResetTrigger) report(SMCR, "SMS codes above 1000 are reserved");
  if (mode != kOff && mode > kEncoder3 && (ts < kTi1Edge || ts > kTi2fp2))
    report(SMCR, "the trigger inputs ITR0-3 and ETRF are not driven on this board");
  if (mode == kGated) {
    const bool ti1 = channels_[0].input != ((reg_or_zero(CCER) & bit(1)) != 0);
    const bool ti2 = channels_[1].input != ((reg_or_zero(CCER) & bit(5)) != 0);
    gate_open_ = ts == kTi2fp2 ? ti2 : ts == kTi1fp1 ? ti1 : false;
  }
  if ((reg(CR1) & kCen) != 0) base_.set_running(counts_internally());
}

void Tim::slave_input(unsigned ch, bool level) {
  const unsigned mode = slave_mode();
  if (mode == kOff || ch > 1) return;
  if (mode <= kEncoder3) {
    encoder_edge(ch);
    return;
  }
  const unsigned ts = field(reg(SMCR), 6, 4) | (field(reg(SMCR), 21, 20) << 3);
  const bool inverted = (reg_or_zero(CCER) & bit(4 * ch + 1)) != 0;
  if (ts == kTi1Edge && ch == 0) {
    trigger_edge(true);  // TI1F_ED: a pulse on each edge of TI1
    trigger_edge(false);
    return;
  }
  if ((ts == kTi1fp1 && ch == 0) || (ts == kTi2fp2 && ch == 1)) trigger_edge(level != inverted);
}

// An edge of TRGI (already polarity-corrected); TIF is set on the edge the mode acts on.
void Tim::trigger_edge(bool rising) {
  const unsigned mode = slave_mode();
  const auto flag = [this] {
    reg(SR) |= kTif;
    if ((reg(DIER) & kTde) != 0) raise_dma(trigger_dma_);
  };
  switch (mode) {
    case kGated:
      gate_open_ = rising;
      if ((reg(CR1) & kCen) != 0) base_.set_running(rising);
      flag();
      break;
    case kReset:
    case kTrigger:
    case kResetTrigger:
      if (!rising) return;
      if (mode != kTrigger) {
        // Re-initialise as UG does (the update flag follows URS as for UG).
        repetition_ = shape_.repetition != 0 ? reg(RCR) : 0;
        if ((reg(CR1) & kUdis) == 0) update_event(true);
        base_.restart();
        update_trgo(false, true);
      }
      if (mode != kReset && (reg(CR1) & kCen) == 0) {
        reg(CR1) |= kCen;
        base_.set_running(true);
        tell_period(true);
      }
      period_start();
      flag();
      break;
    case kExternalClock:
      if (rising && (reg(CR1) & kCen) != 0) count_step(false);
      flag();
      break;
    default:
      break;
  }
}

// Quadrature decoding (RM0454 §20.3.16, "Counting direction versus encoder signals"): an edge of
// one input counts up or down by the level of the other; encoder mode 1 counts on TI1 edges
// only, mode 2 on TI2 edges only, mode 3 on both. CCxP inverts the input.
void Tim::encoder_edge(unsigned ch) {
  const unsigned mode = slave_mode();
  if ((mode == kEncoder1 && ch != 0) || (mode == kEncoder2 && ch != 1)) return;
  if ((reg(CR1) & kCen) == 0) return;
  const bool ti1 = channels_[0].input != ((reg_or_zero(CCER) & bit(1)) != 0);
  const bool ti2 = channels_[1].input != ((reg_or_zero(CCER) & bit(5)) != 0);
  const bool down = ch == 0 ? ti1 == ti2 : ti1 != ti2;
  if (down)
    reg(CR1) |= kDir;
  else
    reg(CR1) &= ~kDir;
  count_step(down);
}

// One count of the external clock or the encoder: CNT moves by one, wrapping at ARR with an
// update event (overflow when counting up, underflow when counting down).
void Tim::count_step(bool down) {
  configure_base();
  const std::uint32_t cnt = base_.count();
  if ((!down && cnt >= arr_active_) || (down && cnt == 0)) {
    overflow();
    return;
  }
  base_.set_count(down ? cnt - 1 : cnt + 1);
  for (unsigned ch = 0; ch < shape_.channels; ++ch) {
    if (!is_output(ch)) continue;
    if (base_.count() == channels_[ch].ccr_active)
      compare_match(ch);
    else
      evaluate_ref(ch);
  }
}

}  // namespace sim
