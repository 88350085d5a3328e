#include "sim/periph/rcc.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace sim {

namespace {

// CR
constexpr std::uint32_t kHsiOn = bit(8), kHsiKerOn = bit(9), kHsiRdy = bit(10);
constexpr std::uint32_t kHsiDiv = bits(13, 11);
constexpr std::uint32_t kHseOn = bit(16), kHseRdy = bit(17), kHseByp = bit(18), kCssOn = bit(19);
constexpr std::uint32_t kPllOn = bit(24), kPllRdy = bit(25);
// CFGR
constexpr std::uint32_t kSw = bits(2, 0), kSws = bits(5, 3), kHpre = bits(11, 8);
constexpr std::uint32_t kPpre = bits(14, 12), kMco = bits(31, 24);
// PLLCFGR
constexpr std::uint32_t kPllOutputEnables = bit(16) | bit(24) | bit(28);
constexpr std::uint32_t kPllCfgrFields = bits(1, 0) | bits(6, 4) | bits(14, 8) | bits(21, 17) |
                                         bits(27, 25) | bits(31, 29) | kPllOutputEnables;
// CIFR / CIER / CICR
constexpr std::uint32_t kLsiRdyF = bit(0), kHsiRdyF = bit(3), kPllRdyF = bit(5);
constexpr std::uint32_t kReadyFlags = bit(0) | bit(1) | bit(3) | bit(4) | bit(5);
constexpr std::uint32_t kAllFlags = kReadyFlags | bit(8) | bit(9);
// CSR
constexpr std::uint32_t kLsiOn = bit(0), kLsiRdy = bit(1), kRmvf = bit(23);
constexpr std::uint32_t kPinRstF = bit(26), kPwrRstF = bit(27), kResetFlags = bits(31, 25);

// The RCC_CSR flag of a reset cause (RM0454 §5.4.24).
std::uint32_t reset_flag(ResetCause cause) {
  switch (cause) {
    case ResetCause::kPowerOn:
      return kPwrRstF;
    case ResetCause::kPin:
      return kPinRstF;
    case ResetCause::kSoftware:
      return bit(28);
    case ResetCause::kIndependentWatchdog:
      return bit(29);
    case ResetCause::kWindowWatchdog:
      return bit(30);
    case ResetCause::kLowPower:
      return bit(31);
    case ResetCause::kOptionByteLoad:
      return bit(25);
  }
  return 0;
}

constexpr std::uint32_t kIopBits = bits(3, 0) | bit(5);
constexpr std::uint32_t kAhbBits = bit(0) | bit(8) | bit(12);
constexpr std::uint32_t kApb1Bits = bit(1) | bit(4) | bit(5) | bit(14) | bit(17) | bit(18) |
                                    bit(19) | bit(21) | bit(22) | bit(27) | bit(28);
constexpr std::uint32_t kApb1EnBits = kApb1Bits | bit(10) | bit(11);
constexpr std::uint32_t kApb2Bits =
    bit(0) | bit(11) | bit(12) | bit(14) | bit(15) | bit(16) | bit(17) | bit(18) | bit(20);
constexpr std::uint32_t kCcipr = bits(1, 0) | bits(3, 2) | bits(5, 4) | bits(13, 12) |
                                 bits(15, 14) | bit(22) | bit(24) | bits(31, 30);
constexpr std::uint32_t kCciprUnmodelled =
    bits(1, 0) | bits(5, 4) | bits(13, 12) | bits(15, 14) | bit(22) | bit(24);
constexpr std::uint32_t kBdcr =
    bit(0) | bit(2) | bits(4, 3) | bit(5) | bits(9, 8) | bit(15) | bit(16) | bit(24) | bit(25);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Rcc::CR,
     .name = "CR",
     .reset = 0x0000'0500,
     .rw = kHsiOn | kHsiKerOn | kHsiDiv | kHseOn | kHseByp | kPllOn,
     .r = kHsiRdy | kHseRdy | kPllRdy,
     .tagged = kCssOn},
    {.offset = Rcc::ICSCR,
     .name = "ICSCR",
     .reset = 0x0000'4040,
     .r = bits(7, 0),
     .tagged = bits(14, 8)},
    {.offset = Rcc::CFGR,
     .name = "CFGR",
     .reset = 0,
     .rw = kSw | kHpre | kPpre,
     .r = kSws,
     .tagged = kMco},
    {.offset = Rcc::PLLCFGR, .name = "PLLCFGR", .reset = 0x0000'1000, .rw = kPllCfgrFields},
    {.offset = Rcc::CIER, .name = "CIER", .reset = 0, .rw = kReadyFlags},
    {.offset = Rcc::CIFR, .name = "CIFR", .reset = 0, .r = kAllFlags},
    {.offset = Rcc::CICR, .name = "CICR", .reset = 0, .w = kAllFlags},
    {.offset = Rcc::IOPRSTR, .name = "IOPRSTR", .reset = 0, .rw = kIopBits},
    {.offset = Rcc::AHBRSTR, .name = "AHBRSTR", .reset = 0, .rw = kAhbBits},
    {.offset = Rcc::APBRSTR1, .name = "APBRSTR1", .reset = 0, .rw = kApb1Bits},
    {.offset = Rcc::APBRSTR2, .name = "APBRSTR2", .reset = 0, .rw = kApb2Bits},
    {.offset = Rcc::IOPENR, .name = "IOPENR", .reset = 0, .rw = kIopBits},
    {.offset = Rcc::AHBENR, .name = "AHBENR", .reset = 0x0000'0100, .rw = kAhbBits},
    {.offset = Rcc::APBENR1, .name = "APBENR1", .reset = 0, .rw = kApb1EnBits},
    {.offset = Rcc::APBENR2, .name = "APBENR2", .reset = 0, .rw = kApb2Bits},
    {.offset = Rcc::IOPSMENR, .name = "IOPSMENR", .reset = 0x0000'003F, .tagged = bits(5, 0)},
    {.offset = Rcc::AHBSMENR,
     .name = "AHBSMENR",
     .reset = kAhbBits | bit(9),
     .tagged = kAhbBits | bit(9)},
    {.offset = Rcc::APBSMENR1, .name = "APBSMENR1", .reset = kApb1EnBits, .tagged = kApb1EnBits},
    {.offset = Rcc::APBSMENR2, .name = "APBSMENR2", .reset = 0x0017'D801, .tagged = kApb2Bits},
    {.offset = Rcc::CCIPR,
     .name = "CCIPR",
     .reset = 0,
     .rw = kCcipr & ~kCciprUnmodelled,
     .tagged = kCciprUnmodelled},
    {.offset = Rcc::BDCR, .name = "BDCR", .reset = 0, .r = bit(1) | bit(6), .tagged = kBdcr},
    {.offset = Rcc::CSR,
     .name = "CSR",
     .reset = kPwrRstF | kPinRstF,  // as a power-on reset leaves it
     .rw = kLsiOn,
     .r = kLsiRdy | kResetFlags,
     .w = kRmvf},
};

unsigned ahb_divider(std::uint32_t hpre) {
  if (hpre < 8) return 1;
  static constexpr unsigned kDividers[] = {2, 4, 8, 16, 64, 128, 256, 512};
  return kDividers[hpre - 8];
}

unsigned apb_divider(std::uint32_t ppre) {
  return ppre < 4 ? 1 : 1u << (ppre - 3);
}

constexpr unsigned kSwHsi = 0, kSwHse = 1, kSwPll = 2, kSwLsi = 3, kSwLse = 4;

// USART2's kernel clock as CCIPR.USART2SEL picks it.
std::uint32_t usart2_kernel_hz(unsigned usart2sel, const ClockState& clocks, std::uint64_t hsi16) {
  switch (usart2sel) {
    case 0:
      return clocks.pclk_hz;
    case 1:
      return clocks.sysclk_hz;
    case 2:
      return static_cast<std::uint32_t>(hsi16);
    default:
      return 0;  // LSE, not modelled
  }
}

// The ADC's kernel clock as CCIPR.ADCSEL picks it.
std::uint32_t adc_kernel_hz(unsigned adcsel, const ClockState& clocks, std::uint64_t pll_p,
                            std::uint64_t hsi16) {
  switch (adcsel) {
    case 0:
      return clocks.sysclk_hz;
    case 1:
      return static_cast<std::uint32_t>(pll_p);
    case 2:
      return static_cast<std::uint32_t>(hsi16);
    default:
      return 0;
  }
}

}  // namespace

Rcc::Rcc(PeriphContext context)
    : RegisterDevice("RCC", kRegisters, 0x400, context),
      lock_event_(context.scheduler, [this] { pll_locked(); }),
      switch_event_(context.scheduler, [this] { switch_done(); }) {}

void Rcc::reset() {
  // The reset flags survive every reset but a power-on one. Every reset drives NRST low through
  // the reset pulse generator (RM0454 §5.1.2), so PINRSTF comes with each cause.
  const ResetCause cause = resets_.cause();
  const std::uint32_t flags = reg(CSR) & kResetFlags;
  RegisterDevice::reset();
  if (cause != ResetCause::kPowerOn) reg(CSR) = flags | reset_flag(cause) | kPinRstF;
  lock_event_.cancel();
  switch_event_.cancel();
  publish_clocks();
  update_irq();
}

const std::uint32_t* Rcc::enable_register(std::uint32_t offset) const {
  return &const_cast<Rcc*>(this)->reg(offset);
}

void Rcc::on_peripheral_reset(std::function<void(std::uint32_t, std::uint32_t)> listener) {
  reset_listener_ = std::move(listener);
}

bool Rcc::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case CR:
      write_cr(value, lanes);
      break;
    case CFGR:
      write_cfgr(value, lanes);
      break;
    case PLLCFGR:
      write_pllcfgr(value, lanes);
      break;
    case CICR:
      reg(CIFR) &= ~(value & lanes & kAllFlags);
      update_irq();
      break;
    case CIER:
      store(offset, value, lanes);
      update_irq();
      break;
    case IOPRSTR:
    case AHBRSTR:
    case APBRSTR1:
    case APBRSTR2: {
      const std::uint32_t old = store(offset, value, lanes);
      const std::uint32_t asserted = reg(offset) & ~old;
      if (asserted != 0 && reset_listener_) reset_listener_(offset, asserted);
      break;
    }
    case CCIPR:
      store(offset, value, lanes);
      publish_clocks();
      break;
    case BDCR:
      store(offset, value, lanes);
      if ((reg(BDCR) & bit(0)) != 0) report(BDCR, "LSEON set: no LSE is modelled, LSERDY stays 0");
      break;
    case CSR: {
      store(offset, value, lanes);
      std::uint32_t& csr = reg(CSR);
      const bool was_ready = (csr & kLsiRdy) != 0;
      csr = (csr & kLsiOn) != 0 ? csr | kLsiRdy : csr & ~kLsiRdy;
      if (!was_ready && (csr & kLsiRdy) != 0) reg(CIFR) |= kLsiRdyF;
      lsi_clock_.set((csr & kLsiRdy) != 0 ? kLsiHz : 0);
      if ((value & lanes & kRmvf) != 0) csr &= ~kResetFlags;
      update_irq();
      start_switch_if_ready();
      break;
    }
    default:
      store(offset, value, lanes);
      break;
  }
  return true;
}

void Rcc::write_cr(std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t old = reg(CR);
  const unsigned sws = field(reg(CFGR), 5, 3);
  const bool pll_from_hsi = field(reg(PLLCFGR), 1, 0) == 2;
  std::uint32_t keep = 0;
  if (sws == kSwHsi || (sws == kSwPll && pll_from_hsi)) keep |= kHsiOn;
  if (sws == kSwPll) keep |= kPllOn;
  if ((keep & lanes & ~value) != 0) {
    report_protected(CR, "HSION/PLLON cannot be cleared while they feed SYSCLK");
    value |= keep & lanes;
  }
  store(CR, value, lanes);
  std::uint32_t& cr = reg(CR);

  if ((cr & kHsiOn) != 0 && (old & kHsiRdy) == 0) {
    cr |= kHsiRdy;
    reg(CIFR) |= kHsiRdyF;
  } else if ((cr & kHsiOn) == 0) {
    cr &= ~kHsiRdy;
  }
  if ((cr & kHseOn) != 0 && (old & kHseOn) == 0)
    report(CR, "HSEON set: the board has no HSE source, HSERDY stays 0");

  const bool pll_input = pll_from_hsi && (cr & kHsiRdy) != 0;
  if ((cr & kPllOn) != 0 && pll_input) {
    if ((cr & kPllRdy) == 0 && !lock_event_.pending()) {
      check_pll_config();
      lock_event_.at(scheduler_.now() + kPllLockTime);
    }
  } else {
    if ((cr & kPllOn) != 0 && (old & kPllOn) == 0)
      report(CR, "PLLON set without a running PLL input (PLLSRC must select a running HSI16)");
    lock_event_.cancel();
    cr &= ~kPllRdy;
  }
  update_irq();
  publish_clocks();
}

void Rcc::write_pllcfgr(std::uint32_t value, std::uint32_t lanes) {
  std::uint32_t protect = 0;
  if ((reg(CR) & (kPllOn | kPllRdy)) != 0) {
    protect = kPllCfgrFields & ~kPllOutputEnables;
    if (((value ^ reg(PLLCFGR)) & protect & lanes) != 0)
      report_protected(PLLCFGR, "PLL dividers and source change only while the PLL is off");
  }
  store(PLLCFGR, value, lanes, protect);
  publish_clocks();
  start_switch_if_ready();
}

void Rcc::write_cfgr(std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t old = store(CFGR, value, lanes);
  const unsigned sw = field(reg(CFGR), 2, 0);
  if (sw > kSwLse) report(CFGR, "SW selects a reserved source; no switch happens");
  if (field(old, 2, 0) != sw) switch_event_.cancel();
  start_switch_if_ready();
  publish_clocks();
}

bool Rcc::source_ready(unsigned sw) const {
  switch (sw) {
    case kSwHsi:
      return (reg(CR) & kHsiRdy) != 0;
    case kSwHse:
      return (reg(CR) & kHseRdy) != 0;
    case kSwPll:
      return (reg(CR) & kPllRdy) != 0 && (reg(PLLCFGR) & bit(28)) != 0;
    case kSwLsi:
      return (reg(CSR) & kLsiRdy) != 0;
    default:
      return false;
  }
}

void Rcc::start_switch_if_ready() {
  const unsigned sw = field(reg(CFGR), 2, 0);
  const unsigned sws = field(reg(CFGR), 5, 3);
  if (sw == sws || switch_event_.pending() || !source_ready(sw)) return;
  switch_event_.at(scheduler_.now() + kSwitchTime);
}

void Rcc::switch_done() {
  const unsigned sw = field(reg(CFGR), 2, 0);
  if (faults_.clock_switch_never_completes || !source_ready(sw)) return;
  reg(CFGR) = (reg(CFGR) & ~kSws) | (sw << 3);
  publish_clocks();
}

void Rcc::pll_locked() {
  if (faults_.pll_never_locks) return;
  reg(CR) |= kPllRdy;
  reg(CIFR) |= kPllRdyF;
  update_irq();
  publish_clocks();
  start_switch_if_ready();
}

std::uint64_t Rcc::hsi16_hz() const {
  return static_cast<std::uint64_t>(std::llround(kHsi16Hz * (1 + faults_.hsi_error_ppm / 1e6)));
}

std::uint64_t Rcc::pll_vco_hz() const {
  const std::uint32_t cfg = reg(PLLCFGR);
  if (field(cfg, 1, 0) != 2) return 0;
  return hsi16_hz() / (field(cfg, 6, 4) + 1) * field(cfg, 14, 8);
}

void Rcc::check_pll_config() {
  const std::uint32_t cfg = reg(PLLCFGR);
  const unsigned n = field(cfg, 14, 8);
  if (n < 8 || n > 86) report(PLLCFGR, "PLLN outside 8..86");
}

void Rcc::check_pll_outputs() {
  const std::uint32_t cfg = reg(PLLCFGR);
  if (((cfg & bit(28)) && field(cfg, 31, 29) == 0) ||
      ((cfg & bit(16)) && field(cfg, 21, 17) == 0) || ((cfg & bit(24)) && field(cfg, 27, 25) == 0))
    report(PLLCFGR, "an enabled PLL output has its divider field at 0, which is invalid");
}

// SYSCLK from the source CFGR.SWS says is in use; 0 for a source not modelled.
std::uint64_t Rcc::sysclk_hz(std::uint64_t pll_r_hz) const {
  switch (field(reg(CFGR), 5, 3)) {
    case kSwHsi:
      return hsi16_hz() >> field(reg(CR), 13, 11);
    case kSwPll:
      return pll_r_hz;
    case kSwLsi:
      return kLsiHz;
    default:
      return 0;
  }
}

// Only a PLL whose VCO multiplies by 0 gets here (the switch waits for a ready source).
void Rcc::stop_for_zero_sysclk() {
  const std::uint32_t pll = reg(PLLCFGR);
  char what[200];
  std::snprintf(what, sizeof what,
                "SYSCLK switched to the PLL with PLLCFGR = 0x%08x (PLLN = %u, PLLM = %u, "
                "PLLR = %u): a 0 Hz system clock, where the chip's behaviour is undefined",
                pll, field(pll, 14, 8), field(pll, 6, 4) + 1, field(pll, 31, 29) + 1);
  clocks_.stop(std::string("RCC: ") + what);
}

void Rcc::publish_clocks() {
  const std::uint32_t cr = reg(CR), cfg = reg(CFGR), pll = reg(PLLCFGR), ccipr = reg(CCIPR);
  const bool pll_ready = (cr & kPllRdy) != 0;
  if (pll_ready) check_pll_outputs();
  const std::uint64_t vco = pll_vco_hz();
  const std::uint64_t pll_p = pll_ready && (pll & bit(16)) ? vco / (field(pll, 21, 17) + 1) : 0;
  const std::uint64_t pll_r = pll_ready && (pll & bit(28)) ? vco / (field(pll, 31, 29) + 1) : 0;
  const std::uint64_t hsi16 = (cr & (kHsiOn | kHsiKerOn)) != 0 ? hsi16_hz() : 0;

  const std::uint64_t sysclk = sysclk_hz(pll_r);
  if (sysclk > 64'000'000) report(CFGR, "SYSCLK above the chip's 64 MHz maximum");
  if (sysclk == 0) {
    stop_for_zero_sysclk();
    return;
  }

  ClockState next = clocks_.state();
  next.sysclk_hz = static_cast<std::uint32_t>(sysclk);
  next.hclk_hz = static_cast<std::uint32_t>(sysclk / ahb_divider(field(cfg, 11, 8)));
  const unsigned ppre = apb_divider(field(cfg, 14, 12));
  next.pclk_hz = next.hclk_hz / ppre;
  next.tim_pclk_hz = ppre == 1 ? next.pclk_hz : 2 * next.pclk_hz;
  clocks_.set(next);
  usart2_clock_.set(usart2_kernel_hz(field(ccipr, 3, 2), next, hsi16));
  adc_clock_.set(adc_kernel_hz(field(ccipr, 31, 30), next, pll_p, hsi16));
  lsi_clock_.set((reg(CSR) & kLsiRdy) != 0 ? kLsiHz : 0);
}

void Rcc::update_irq() {
  irq_.set((reg(CIFR) & reg(CIER) & kReadyFlags) != 0);
}

}  // namespace sim
