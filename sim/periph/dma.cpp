#include "sim/periph/dma.hpp"

#include <algorithm>
#include <string>

namespace sim {

namespace {

// CCRx
constexpr std::uint32_t kEn = bit(0), kTcie = bit(1), kHtie = bit(2), kTeie = bit(3);
constexpr std::uint32_t kDir = bit(4), kCirc = bit(5), kPinc = bit(6), kMinc = bit(7);
constexpr std::uint32_t kMem2mem = bit(14), kCcrBits = bits(14, 0);
// ISR nibble of a channel: GIF, TCIF, HTIF, TEIF
constexpr std::uint32_t kGif = 1, kTcif = 2, kHtif = 4, kTeif = 8;

constexpr const char* kNames[][4] = {
    {"CCR1", "CNDTR1", "CPAR1", "CMAR1"}, {"CCR2", "CNDTR2", "CPAR2", "CMAR2"},
    {"CCR3", "CNDTR3", "CPAR3", "CMAR3"}, {"CCR4", "CNDTR4", "CPAR4", "CMAR4"},
    {"CCR5", "CNDTR5", "CPAR5", "CMAR5"}, {"CCR6", "CNDTR6", "CPAR6", "CMAR6"},
    {"CCR7", "CNDTR7", "CPAR7", "CMAR7"}};

constexpr auto kRegisters = [] {
  std::array<RegisterLayout, 2 + 4 * Dma::kChannels> t{};
  t[0] = {.offset = Dma::ISR, .name = "ISR", .r = bits(27, 0)};
  t[1] = {.offset = Dma::IFCR, .name = "IFCR", .w = bits(27, 0)};
  for (unsigned ch = 0; ch < Dma::kChannels; ++ch) {
    t[2 + 4 * ch] = {.offset = Dma::ccr(ch), .name = kNames[ch][0], .rw = kCcrBits};
    t[3 + 4 * ch] = {.offset = Dma::cndtr(ch), .name = kNames[ch][1], .rw = bits(15, 0)};
    t[4 + 4 * ch] = {.offset = Dma::cpar(ch), .name = kNames[ch][2], .rw = 0xFFFF'FFFF};
    t[5 + 4 * ch] = {.offset = Dma::cmar(ch), .name = kNames[ch][3], .rw = 0xFFFF'FFFF};
  }
  return t;
}();

constexpr unsigned size_bytes(std::uint32_t code) {
  return code == 0 ? 1 : code == 1 ? 2 : 4;
}

}  // namespace

Dma::Dma(PeriphContext context, Bus& bus)
    : RegisterDevice("DMA1", kRegisters, 0x400, context),
      bus_(bus),
      service_(context.scheduler, [this] { serve(); }) {}

void Dma::reset() {
  RegisterDevice::reset();
  service_.cancel();
  serving_ = -1;
  for (Channel& c : channels_) c = Channel{.request = c.request};
  update_irq();
}

void Dma::state(StateArchive& archive) {
  RegisterDevice::state(archive);
  archive(service_, serving_, overrun_);
  for (auto& line : irqs_) archive(line);
  for (Channel& c : channels_) archive(c.request, c.initial, c.peripheral, c.memory);
}

void Dma::request(unsigned ch, bool level) {
  channels_[ch].request = level;
  if (level) kick();
}

void Dma::shared_overrun(bool level) {
  overrun_ = level;
  update_irq();
}

bool Dma::pending(unsigned ch) const {
  const std::uint32_t c = reg(ccr(ch));
  if ((c & kEn) == 0 || reg(cndtr(ch)) == 0) return false;
  return (c & kMem2mem) != 0 || channels_[ch].request;
}

// Highest PL first, then the lowest channel number.
int Dma::pick() const {
  int best = -1;
  unsigned best_level = 0;
  for (unsigned ch = 0; ch < kChannels; ++ch) {
    if (!pending(ch)) continue;
    const unsigned level = field(reg(ccr(ch)), 13, 12);
    if (best < 0 || level > best_level) {
      best = static_cast<int>(ch);
      best_level = level;
    }
  }
  return best;
}

unsigned Dma::access_cycles(std::uint32_t address) const {
  if (Bus::flash_offset(address)) return 1 + clocks_.state().flash_latency;
  if (address >= 0x4000'0000 && address < 0x4002'0000) return 2;  // APB, through the bridge
  return 1;
}

void Dma::kick() {
  if (service_.pending() || !clock_on()) return;
  const int ch = pick();
  if (ch < 0) return;
  const Channel& channel = channels_[ch];
  const unsigned cycles = 1 + access_cycles(channel.peripheral) + access_cycles(channel.memory);
  serving_ = ch;
  service_.at(scheduler_.now() + cycles_to_picos_ceil(cycles, clocks_.state().hclk_hz));
}

void Dma::serve() {
  const int ch = serving_;
  serving_ = -1;
  if (ch >= 0 && pending(static_cast<unsigned>(ch))) transfer(static_cast<unsigned>(ch));
  update_irq();
  kick();
}

// One single transfer: read the source, write the destination, step the addresses and NDT.
void Dma::transfer(unsigned ch) {
  Channel& c = channels_[ch];
  const std::uint32_t ccr_value = reg(ccr(ch));
  const unsigned psize = size_bytes(field(ccr_value, 9, 8));
  const unsigned msize = size_bytes(field(ccr_value, 11, 10));
  const bool from_memory = (ccr_value & kDir) != 0;
  const std::uint32_t peripheral = c.peripheral & ~(psize - 1);
  const std::uint32_t memory = c.memory & ~(msize - 1);
  const std::uint32_t source = from_memory ? memory : peripheral;
  const std::uint32_t destination = from_memory ? peripheral : memory;
  const unsigned source_size = from_memory ? msize : psize;
  const unsigned destination_size = from_memory ? psize : msize;
  std::uint32_t value = 0;
  // A narrower destination takes the low bits; a wider one is zero-extended.
  const bool ok =
      bus_.read(source, source_size, value) &&
      bus_.write(destination, destination_size,
                 destination_size == 4 ? value : value & ((1u << (8 * destination_size)) - 1));
  if (!ok) {
    reg(ISR) |= (kTeif | kGif) << (4 * ch);
    reg(ccr(ch)) &= ~kEn;
    report(ccr(ch), "transfer error: " + std::string(from_memory ? "write to " : "read of ") +
                        "an address no block answers; TEIF set, channel disabled");
    return;
  }
  if ((ccr_value & kMem2mem) == 0) acknowledge_(ch);
  if ((ccr_value & kPinc) != 0) c.peripheral += psize;
  if ((ccr_value & kMinc) != 0) c.memory += msize;
  std::uint32_t& ndt = reg(cndtr(ch));
  --ndt;
  const std::uint32_t done = c.initial - ndt;
  if (done == std::max<std::uint32_t>(1, c.initial / 2)) reg(ISR) |= (kHtif | kGif) << (4 * ch);
  if (ndt == 0) {
    reg(ISR) |= (kTcif | kGif) << (4 * ch);
    if ((ccr_value & kCirc) != 0 && (ccr_value & kMem2mem) == 0) {
      ndt = c.initial;
      c.peripheral = reg(cpar(ch));
      c.memory = reg(cmar(ch));
    } else if ((ccr_value & kMem2mem) == 0) {
      complete_(ch);
    }
  }
}

bool Dma::read_steady(std::uint32_t offset) const {
  (void)offset;
  return !service_.pending();
}

void Dma::write_ccr(unsigned ch, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t offset = ccr(ch);
  const std::uint32_t old = reg(offset);
  if ((old & kEn) != 0 && ((value ^ old) & lanes & kCcrBits & ~kEn) != 0) {
    report_protected(offset, "CCR changes only while EN is 0 (EN alone may be cleared)");
    value = (old & ~kEn) | (value & kEn);
  }
  if ((value & kEn) != 0 && (old & kEn) == 0 && (reg(ISR) & (kTeif << (4 * ch))) != 0) {
    report_protected(offset, "EN stays 0 until TEIF is cleared");
    value &= ~kEn;
  }
  store(offset, value, lanes);
  if ((reg(offset) & kEn) != 0 && (old & kEn) == 0) {
    Channel& c = channels_[ch];
    c.initial = reg(cndtr(ch));
    c.peripheral = reg(cpar(ch));
    c.memory = reg(cmar(ch));
    if ((reg(offset) & kMem2mem) != 0 && (reg(offset) & kCirc) != 0)
      report(offset, "CIRC with MEM2MEM is not allowed: the channel runs once");
  }
}

bool Dma::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset == IFCR) {
    const std::uint32_t clear = value & lanes;
    for (unsigned ch = 0; ch < kChannels; ++ch) {
      std::uint32_t nibble = (clear >> (4 * ch)) & 0xF;
      if (nibble & kGif) nibble = 0xF;  // CGIF clears all four flags of the channel
      reg(ISR) &= ~(nibble << (4 * ch));
    }
  } else if (offset >= ccr(0)) {
    const unsigned ch = (offset - ccr(0)) / 0x14;
    if (offset == ccr(ch)) {
      write_ccr(ch, value, lanes);
    } else if ((reg(ccr(ch)) & kEn) != 0) {
      report_protected(offset, "CNDTR, CPAR and CMAR are read-only while EN is 1");
    } else {
      store(offset, value, lanes);
    }
  }
  update_irq();
  kick();
  return true;
}

void Dma::update_irq() {
  std::array<bool, 3> lines{};
  for (unsigned ch = 0; ch < kChannels; ++ch) {
    const std::uint32_t flags = (reg(ISR) >> (4 * ch)) & 0xE;
    const std::uint32_t enables = reg(ccr(ch)) & (kTcie | kHtie | kTeie);
    if ((flags & enables) != 0) lines[ch == 0 ? 0 : ch < 3 ? 1 : 2] = true;
  }
  lines[2] = lines[2] || overrun_;
  for (unsigned i = 0; i < 3; ++i) irqs_[i].set(lines[i]);
}

}  // namespace sim
