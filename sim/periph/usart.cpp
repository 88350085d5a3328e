#include "sim/periph/usart.hpp"

namespace sim {

namespace {

// CR1
constexpr std::uint32_t kUe = bit(0), kRe = bit(2), kTe = bit(3);
constexpr std::uint32_t kRxneie = bit(5), kTcie = bit(6), kTxeie = bit(7), kPeie = bit(8);
constexpr std::uint32_t kPs = bit(9), kPce = bit(10), kM0 = bit(12), kOver8 = bit(15);
constexpr std::uint32_t kM1 = bit(28), kFifoen = bit(29), kTxfeie = bit(30), kRxffie = bit(31);
constexpr std::uint32_t kUesm = bit(1), kIdleie = bit(4), kWake = bit(11), kMme = bit(13);
constexpr std::uint32_t kCmie = bit(14), kDedt = bits(20, 16), kDeat = bits(25, 21);
constexpr std::uint32_t kRtoie = bit(26), kEobie = bit(27);
constexpr std::uint32_t kCr1LockedWhenEnabled =
    kM1 | kFifoen | kDeat | kDedt | kOver8 | kM0 | kWake | kPce | kPs;
constexpr std::uint32_t kCr1Unmodelled =
    kUesm | kIdleie | kWake | kMme | kCmie | kDedt | kDeat | kRtoie | kEobie;
constexpr BitField kCr1Fields[] = {{"UESM", kUesm}, {"IDLEIE", kIdleie}, {"WAKE", kWake},
                                   {"MME", kMme},   {"CMIE", kCmie},     {"DEDT", kDedt},
                                   {"DEAT", kDeat}, {"RTOIE", kRtoie},   {"EOBIE", kEobie}};
constexpr std::uint32_t kCr1Modelled = kUe | kRe | kTe | kRxneie | kTcie | kTxeie | kPeie | kPs |
                                       kPce | kM0 | kOver8 | kM1 | kFifoen | kTxfeie | kRxffie;
// CR2
constexpr std::uint32_t kStop = bits(13, 12);
constexpr BitField kCr2Fields[] = {
    {"SLVEN", bit(0)},        {"DIS_NSS", bit(3)},  {"ADDM7", bit(4)},     {"LBDL", bit(5)},
    {"LBDIE", bit(6)},        {"LBCL", bit(8)},     {"CPHA", bit(9)},      {"CPOL", bit(10)},
    {"CLKEN", bit(11)},       {"LINEN", bit(14)},   {"SWAP", bit(15)},     {"RXINV", bit(16)},
    {"TXINV", bit(17)},       {"DATAINV", bit(18)}, {"MSBFIRST", bit(19)}, {"ABREN", bit(20)},
    {"ABRMOD", bits(22, 21)}, {"RTOEN", bit(23)},   {"ADD", bits(31, 24)}};
constexpr std::uint32_t kCr2Unmodelled =
    bit(0) | bits(6, 3) | bits(11, 8) | bits(23, 14) | bits(31, 24);
// CR3
constexpr std::uint32_t kEie = bit(0), kOnebit = bit(11), kOvrdis = bit(12);
constexpr std::uint32_t kRxftcfg = bits(27, 25), kTxftcfg = bits(31, 29);
constexpr BitField kCr3Fields[] = {
    {"IREN", bit(1)},      {"IRLP", bit(2)},   {"HDSEL", bit(3)},   {"NACK", bit(4)},
    {"SCEN", bit(5)},      {"RTSE", bit(8)},   {"CTSE", bit(9)},    {"CTSIE", bit(10)},
    {"DDRE", bit(13)},     {"DEM", bit(14)},   {"DEP", bit(15)},    {"SCARCNT", bits(19, 17)},
    {"WUS", bits(21, 20)}, {"WUFIE", bit(22)}, {"TXFTIE", bit(23)}, {"TCBGTIE", bit(24)},
    {"RXFTIE", bit(28)}};
constexpr std::uint32_t kCr3LockedWhenEnabled =
    kTxftcfg | kRxftcfg | bits(21, 17) | bits(15, 11) | bit(9) | bit(8) | bits(5, 1);
constexpr std::uint32_t kDmar = bit(6), kDmat = bit(7);
constexpr std::uint32_t kCr3Unmodelled =
    bits(5, 1) | bits(10, 8) | bits(15, 13) | bits(24, 17) | bit(28);
constexpr std::uint32_t kCr3Modelled =
    kEie | kDmar | kDmat | kOnebit | kOvrdis | kRxftcfg | kTxftcfg;
// GTPR, RTOR: stored only
constexpr BitField kGtprFields[] = {{"PSC", bits(7, 0)}, {"GT", bits(15, 8)}};
constexpr BitField kRtorFields[] = {{"RTO", bits(23, 0)}, {"BLEN", bits(31, 24)}};
// ISR
constexpr std::uint32_t kPe = bit(0), kFe = bit(1), kNe = bit(2), kOre = bit(3);
constexpr std::uint32_t kRxne = bit(5), kTc = bit(6), kTxe = bit(7), kBusy = bit(16);
constexpr std::uint32_t kTeack = bit(21), kReack = bit(22), kTxfe = bit(23), kRxff = bit(24);
constexpr std::uint32_t kIsrReset = kTc | kTxe;
constexpr std::uint32_t kIcrFlags = bits(4, 0) | bit(6) | bit(7) | bit(8) | bit(9) | bit(11) |
                                    bit(12) | bit(13) | bit(17) | bit(20);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Usart::CR1,
     .name = "CR1",
     .reset = 0,
     .rw = kCr1Modelled,
     .tagged = kCr1Unmodelled,
     .fields = kCr1Fields},
    {.offset = Usart::CR2,
     .name = "CR2",
     .reset = 0,
     .rw = kStop,
     .tagged = kCr2Unmodelled,
     .fields = kCr2Fields},
    {.offset = Usart::CR3,
     .name = "CR3",
     .reset = 0,
     .rw = kCr3Modelled,
     .tagged = kCr3Unmodelled,
     .fields = kCr3Fields},
    {.offset = Usart::BRR, .name = "BRR", .reset = 0, .rw = bits(15, 0)},
    {.offset = Usart::GTPR,
     .name = "GTPR",
     .reset = 0,
     .tagged = bits(15, 0),
     .fields = kGtprFields},
    {.offset = Usart::RTOR,
     .name = "RTOR",
     .reset = 0,
     .tagged = 0xFFFF'FFFF,
     .fields = kRtorFields},
    {.offset = Usart::RQR, .name = "RQR", .reset = 0, .w = bits(4, 0)},
    {.offset = Usart::ISR, .name = "ISR", .reset = kIsrReset, .r = bits(27, 0)},
    {.offset = Usart::ICR, .name = "ICR", .reset = 0, .w = kIcrFlags},
    {.offset = Usart::RDR, .name = "RDR", .reset = 0, .r = bits(8, 0)},
    {.offset = Usart::TDR, .name = "TDR", .reset = 0, .rw = bits(8, 0)},
    {.offset = Usart::PRESC, .name = "PRESC", .reset = 0, .rw = bits(3, 0)},
};

constexpr unsigned kPrescDivider[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};

}  // namespace

Usart::Usart(const char* name, PeriphContext context)
    : RegisterDevice(name, kRegisters, 0x400, context),
      teack_event_(context.scheduler,
                   [this] {
                     if (faults_.usart_teack_never_set) return;
                     set_flag(kTeack, true);
                     try_start_tx();
                     update_irq();
                   }),
      reack_event_(context.scheduler,
                   [this] {
                     set_flag(kReack, true);
                     update_irq();
                   }),
      idle_frame_event_(context.scheduler, [this] { try_start_tx(); }),
      tx_event_(context.scheduler, [this] { tx_step(); }),
      rx_event_(context.scheduler, [this] { rx_sample(); }) {}

void Usart::reset() {
  RegisterDevice::reset();
  disable();
}

void Usart::disable() {
  teack_event_.cancel();
  reack_event_.cancel();
  idle_frame_event_.cancel();
  tx_event_.cancel();
  rx_event_.cancel();
  tx_fifo_.clear();
  rx_fifo_.clear();
  shifting_ = receiving_ = false;
  tx_level_ = true;
  reg(ISR) = kIsrReset;
  update_flags();
  update_pins();
  update_irq();
}

UartFormat Usart::format() const {
  const std::uint32_t cr1 = reg(CR1);
  const unsigned m = ((cr1 & kM1) ? 2 : 0) | ((cr1 & kM0) ? 1 : 0);
  const unsigned word = m == 1 ? 9 : m == 2 ? 7 : 8;
  UartFormat f;
  f.parity = (cr1 & kPce) ? ((cr1 & kPs) ? 2 : 1) : 0;
  f.data_bits = word - (f.parity ? 1 : 0);
  static constexpr unsigned kStopHalves[] = {2, 1, 4, 3};
  f.stop_halves = kStopHalves[field(reg(CR2), 13, 12)];
  return f;
}

BitClock Usart::bit_clock() {
  const std::uint64_t ker = kernel_clock_.hz();
  const unsigned presc_code = field(reg(PRESC), 3, 0);
  if (presc_code > 11) report(PRESC, "reserved PRESCALER value (taken as 256)");
  const std::uint64_t presc = kPrescDivider[presc_code > 11 ? 11 : presc_code];
  const std::uint32_t brr = reg(BRR) & 0xFFFF;
  const bool over8 = (reg(CR1) & kOver8) != 0;
  const std::uint32_t usartdiv = over8 ? (brr & 0xFFF0) | ((brr & 7) << 1) : brr;
  if (usartdiv < 16 || ker == 0) {
    report(BRR, ker == 0 ? "the USART kernel clock is off: the USART does not run"
                         : "BRR below 16: the USART does not run");
    return {};
  }
  const std::uint64_t bit_clocks = over8 ? usartdiv / 2 : usartdiv;
  return {bit_clocks * presc, 2 * ker};
}

unsigned Usart::capacity() const {
  return (reg(CR1) & kFifoen) ? 8 : 1;
}

void Usart::set_flag(std::uint32_t flag, bool on) {
  if (on)
    reg(ISR) |= flag;
  else
    reg(ISR) &= ~flag;
}

std::uint32_t Usart::read_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset != RDR) return stored;
  if (!rx_fifo_.empty()) {
    rdr_ = rx_fifo_.front();
    rx_fifo_.pop_front();
    update_flags();
    update_irq();
  }
  return rdr_;
}

std::optional<std::uint32_t> Usart::peek_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset != RDR) return stored;
  if (!rx_fifo_.empty()) return std::nullopt;
  return rdr_;
}

bool Usart::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case CR1:
      write_cr1(value, lanes);
      return true;
    case CR2:
      write_locked(CR2, value, lanes, 0xFFFF'FFFF);
      break;
    case CR3:
      write_locked(CR3, value, lanes, kCr3LockedWhenEnabled);
      break;
    case BRR:
    case GTPR:
    case PRESC:
      write_locked(offset, value, lanes, 0xFFFF'FFFF);
      break;
    case TDR:
      if ((lanes & 0xFF) != 0) write_tdr(value);
      break;
    case ICR:
      reg(ISR) &= ~(value & lanes & kIcrFlags);
      break;
    case RQR: {
      const std::uint32_t request = value & lanes;
      if (request & bits(2, 0)) report(RQR, "ABRRQ, SBKRQ and MMRQ are not modelled");
      if (request & bit(3)) rx_fifo_.clear();
      if (request & bit(4)) tx_fifo_.clear();
      break;
    }
    default:
      store(offset, value, lanes);
      break;
  }
  update_flags();
  update_irq();
  return true;
}

void Usart::write_locked(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes,
                         std::uint32_t locked_when_enabled) {
  const std::uint32_t protect = (reg(CR1) & kUe) ? locked_when_enabled : 0;
  if (((value ^ reg(offset)) & lanes & protect & (layout(offset).rw | layout(offset).tagged)) != 0)
    report_protected(offset, "this field changes only while UE is 0");
  store(offset, value, lanes, protect);
}

void Usart::write_cr1(std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t old = reg(CR1);
  const bool stays_enabled = (old & kUe) && (value & lanes & kUe);
  const std::uint32_t protect = stays_enabled ? kCr1LockedWhenEnabled : 0;
  if (((value ^ old) & lanes & protect) != 0)
    report_protected(CR1, "this field changes only while UE is 0");
  store(CR1, value, lanes, protect);
  const std::uint32_t cr1 = reg(CR1);

  if ((old & kUe) && !(cr1 & kUe)) {
    disable();
    return;
  }
  const bool tx_was = (old & kUe) && (old & kTe), tx_now = (cr1 & kUe) && (cr1 & kTe);
  const bool rx_was = (old & kUe) && (old & kRe), rx_now = (cr1 & kUe) && (cr1 & kRe);
  const Picos now = scheduler_.now();
  if (tx_now && !tx_was) {
    const BitClock clock = bit_clock();
    if (clock.valid()) {
      teack_event_.at(clock.at(now, 2));
      idle_until_ = clock.at(now, format().frame_halves());
    }
  } else if (!tx_now && tx_was) {
    teack_event_.cancel();
    set_flag(kTeack, false);
  }
  if (rx_now && !rx_was) {
    const BitClock clock = bit_clock();
    if (clock.valid()) reack_event_.at(clock.at(now, 2));
  } else if (!rx_now && rx_was) {
    reack_event_.cancel();
    rx_event_.cancel();
    receiving_ = false;
    set_flag(kReack, false);
  }
  try_start_tx();
  update_flags();
  update_pins();
  update_irq();
}

void Usart::write_tdr(std::uint32_t value) {
  if ((reg(CR1) & kUe) == 0) {
    report(TDR, "TDR written while UE is 0 (ignored)");
    return;
  }
  const auto data = static_cast<std::uint16_t>(value & 0x1FF);
  reg(TDR) = data;
  if (tx_fifo_.size() >= capacity()) {
    if (capacity() == 1) {
      report(TDR, "TDR written while TXE is 0: the pending byte is lost");
      tx_fifo_.back() = data;
    } else {
      report(TDR, "TDR written while the TX FIFO is full: the byte is lost");
    }
  } else {
    tx_fifo_.push_back(data);
  }
  set_flag(kTc, false);
  try_start_tx();
}

void Usart::try_start_tx() {
  const std::uint32_t cr1 = reg(CR1);
  if (shifting_ || tx_fifo_.empty() || !(cr1 & kUe) || !(cr1 & kTe) || !(reg(ISR) & kTeack)) return;
  const Picos now = scheduler_.now();
  if (now < idle_until_) {
    idle_frame_event_.at(idle_until_);
    return;
  }
  const BitClock clock = bit_clock();
  if (!clock.valid()) return;
  const UartFormat f = format();
  std::array<bool, 12> levels{};
  const unsigned n = frame_levels(f, tx_fifo_.front(), levels);
  tx_fifo_.pop_front();

  transition_count_ = 0;
  bool level = true;
  for (unsigned i = 0; i < n; ++i) {
    if (levels[i] != level) transitions_[transition_count_++] = {clock.at(now, 2 * i), levels[i]};
    level = levels[i];
  }
  if (!level) transitions_[transition_count_++] = {clock.at(now, 2 * n), true};
  // The end of the stop bits, marked by a transition that keeps the line high.
  transitions_[transition_count_++] = {clock.at(now, f.frame_halves()), true};
  transition_next_ = 0;
  shifting_ = true;
  set_flag(kTc, false);
  update_flags();
  tx_step();
}

void Usart::tx_step() {
  const Picos now = scheduler_.now();
  while (transition_next_ < transition_count_ && transitions_[transition_next_].time <= now) {
    tx_level_ = transitions_[transition_next_].level;
    ++transition_next_;
  }
  if (transition_next_ < transition_count_) {
    tx_event_.at(transitions_[transition_next_].time);
    update_pins();
    return;
  }
  shifting_ = false;
  if (tx_fifo_.empty()) set_flag(kTc, true);
  try_start_tx();
  update_flags();
  update_pins();
  update_irq();
}

void Usart::rx_input(bool level) {
  if (level == rx_level_) return;
  rx_level_ = level;
  const Picos now = scheduler_.now();
  if (receiving_) {
    rx_line_.edge(now, level);
    return;
  }
  const std::uint32_t cr1 = reg(CR1);
  if (level || !(cr1 & kUe) || !(cr1 & kRe) || !(reg(ISR) & kReack)) return;
  rx_clock_ = bit_clock();
  if (!rx_clock_.valid()) return;
  rx_format_ = format();
  rx_start_ = now;
  rx_line_.clear(now, false);
  receiving_ = true;
  set_flag(kBusy, true);
  rx_event_.at(rx_clock_.at(now, 2 * rx_format_.bits_before_stop() + 1));
}

void Usart::rx_sample() {
  receiving_ = false;
  set_flag(kBusy, false);
  const DecodedFrame frame = decode_frame(rx_line_, rx_start_, rx_clock_, rx_format_);
  if (!frame.start_ok) {
    set_flag(kNe, true);
  } else {
    if (frame.framing_error) set_flag(kFe, true);
    if (frame.parity_error) set_flag(kPe, true);
    const auto data = static_cast<std::uint16_t>(frame.data & ((1u << rx_format_.data_bits) - 1));
    if (rx_fifo_.size() >= capacity()) {
      if ((reg(CR3) & kOvrdis) == 0)
        set_flag(kOre, true);
      else if (capacity() == 1)
        rx_fifo_.back() = data;
    } else {
      rx_fifo_.push_back(data);
    }
  }
  update_flags();
  update_irq();
}

void Usart::update_flags() {
  const bool fifo = (reg(CR1) & kFifoen) != 0;
  set_flag(kTxe, tx_fifo_.size() < capacity());
  set_flag(kTxfe, fifo && tx_fifo_.empty());
  set_flag(kRxne, !rx_fifo_.empty());
  set_flag(kRxff, fifo && rx_fifo_.size() >= 8);
  set_flag(kBusy, receiving_);
}

void Usart::update_pins() {
  const std::uint32_t cr1 = reg(CR1);
  const bool drives = ((cr1 & kUe) && (cr1 & kTe)) || shifting_;
  tx_.set(drives ? Drive{true, tx_level_} : Drive{});
}

void Usart::update_irq() {
  const std::uint32_t isr = reg(ISR), cr1 = reg(CR1), cr3 = reg(CR3);
  bool level = false;
  level |= (cr1 & kPeie) && (isr & kPe);
  level |= (cr1 & kRxneie) && (isr & (kRxne | kOre));
  level |= (cr1 & kTcie) && (isr & kTc);
  level |= (cr1 & kTxeie) && (isr & kTxe);
  level |= (cr1 & kTxfeie) && (isr & kTxfe);
  level |= (cr1 & kRxffie) && (isr & kRxff);
  level |= (cr3 & kEie) && (isr & (kFe | kNe | kOre));
  irq_.set(level);
  // DMA requests follow the flags: the DMA's TDR write or RDR read clears them.
  rx_dma_.line.set((cr3 & kDmar) != 0 && (isr & kRxne) != 0);
  tx_dma_.line.set((cr3 & kDmat) != 0 && (isr & kTxe) != 0 && (cr1 & kUe) != 0 && (cr1 & kTe) != 0);
}

}  // namespace sim
