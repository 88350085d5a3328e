#include "sim/periph/dmamux.hpp"

namespace sim {

namespace {

// CxCR
constexpr std::uint32_t kDmareqId = bits(6, 0), kSoie = bit(8), kEge = bit(9), kSe = bit(16);
// RGxCR
constexpr std::uint32_t kOie = bit(8), kGe = bit(16);

constexpr const char* kChannelNames[] = {"C0CR", "C1CR", "C2CR", "C3CR", "C4CR", "C5CR", "C6CR"};
constexpr const char* kGeneratorNames[] = {"RG0CR", "RG1CR", "RG2CR", "RG3CR"};

constexpr auto kRegisters = [] {
  std::array<RegisterLayout, Dmamux::kChannels + Dmamux::kGenerators + 4 + 5> t{};
  unsigned i = 0;
  for (unsigned c = 0; c < Dmamux::kChannels; ++c)
    t[i++] = {.offset = Dmamux::ccr(c),
              .name = kChannelNames[c],
              .rw = bits(7, 0) | kSoie | kEge | kSe | bits(28, 17)};
  t[i++] = {.offset = Dmamux::CSR, .name = "CSR", .r = bits(6, 0)};
  t[i++] = {.offset = Dmamux::CFR, .name = "CFR", .w = bits(6, 0)};
  for (unsigned g = 0; g < Dmamux::kGenerators; ++g)
    t[i++] = {.offset = Dmamux::rgcr(g),
              .name = kGeneratorNames[g],
              .rw = bits(4, 0) | kOie | kGe | bits(23, 17)};
  t[i++] = {.offset = Dmamux::RGSR, .name = "RGSR", .r = bits(3, 0)};
  t[i++] = {.offset = Dmamux::RGCFR, .name = "RGCFR", .w = bits(3, 0)};
  // Identification (SVD070).
  t[i++] = {.offset = 0x3EC, .name = "HWCFGR2", .reset = 0x17, .r = 0xFFFF'FFFF};
  t[i++] = {.offset = 0x3F0, .name = "HWCFGR1", .reset = 0x0417'3907, .r = 0xFFFF'FFFF};
  t[i++] = {.offset = 0x3F4, .name = "VERR", .reset = 0x11, .r = 0xFFFF'FFFF};
  t[i++] = {.offset = 0x3F8, .name = "IPIDR", .reset = 0x0010'0011, .r = 0xFFFF'FFFF};
  t[i++] = {.offset = 0x3FC, .name = "SIDR", .reset = 0xA3C5'DD01, .r = 0xFFFF'FFFF};
  return t;
}();

// SPOL / GPOL: 00 no edge, 01 rising, 10 falling, 11 both.
bool edge_taken(unsigned polarity, bool level) {
  return polarity == 3 || (polarity == 1 && level) || (polarity == 2 && !level);
}

}  // namespace

Dmamux::Dmamux(PeriphContext context) : RegisterDevice("DMAMUX", kRegisters, 0x400, context) {
  for (unsigned g = 0; g < kGenerators; ++g) {
    requests_[1 + g] = &generators_[g];
    generators_[g].acknowledge = [this, g] {
      if (outstanding_[g] > 0 && --outstanding_[g] == 0) generators_[g].line.set(false);
    };
    generators_[g].line.connect([this, g](const bool&) {
      for (unsigned c = 0; c < kChannels; ++c)
        if (field(reg(ccr(c)), 6, 0) == 1 + g) update_channel(c);
    });
  }
  for (unsigned e = 0; e < 4; ++e)
    events_[e].connect([this, e](const bool& level) { trigger(16 + e, level); });
}

void Dmamux::reset() {
  RegisterDevice::reset();
  outstanding_ = {};
  channels_ = {};
  for (DmaRequest& g : generators_) g.line.set(false);
  for (unsigned c = 0; c < kChannels; ++c) update_channel(c);
  update_irq();
}

void Dmamux::state(StateArchive& archive) {
  RegisterDevice::state(archive);
  archive(outstanding_, inputs_, irq_);
  for (Channel& c : channels_) archive(c.passed, c.open);
  for (auto& g : generators_) archive(g.line);
  for (auto& o : outputs_) archive(o);
  for (auto& e : events_) archive(e);
}

void Dmamux::connect_request(unsigned id, DmaRequest& request) {
  requests_[id] = &request;
  request.line.connect([this, id](const bool&) {
    for (unsigned c = 0; c < kChannels; ++c)
      if (field(reg(ccr(c)), 6, 0) == id) update_channel(c);
  });
}

void Dmamux::connect_trigger(unsigned input, Signal<bool>& signal) {
  signal.connect([this, input](const bool& level) { trigger(input, level); });
}

DmaRequest* Dmamux::source(unsigned c) const {
  const unsigned id = field(reg(ccr(c)), 6, 0);
  return id < kRequestIds ? requests_[id] : nullptr;
}

// The channel's output: the selected request, passed only while the synchronisation gate is open.
void Dmamux::update_channel(unsigned c) {
  const DmaRequest* r = source(c);
  const bool gated = (reg(ccr(c)) & kSe) != 0 && !channels_[c].open;
  outputs_[c].set(r != nullptr && r->line.value() && !gated);
}

void Dmamux::acknowledge(unsigned c) {
  DmaRequest* r = source(c);
  const std::uint32_t cr = reg(ccr(c));
  Channel& ch = channels_[c];
  if ((cr & (kSe | kEge)) != 0 && ++ch.passed == field(cr, 23, 19) + 1) {
    ch.passed = 0;
    if ((cr & kSe) != 0) ch.open = false;
    if ((cr & kEge) != 0) event(c);
  }
  if (r != nullptr) r->acknowledge();
  update_channel(c);
}

void Dmamux::event(unsigned c) {
  if (c >= events_.size()) return;
  events_[c].set(true);
  events_[c].set(false);
}

void Dmamux::trigger(unsigned input, bool level) {
  if (input >= kTriggerInputs || inputs_[input] == level) return;
  inputs_[input] = level;
  if (!clock_on()) return;
  for (unsigned c = 0; c < kChannels; ++c) {
    const std::uint32_t cr = reg(ccr(c));
    if ((cr & kSe) == 0 || field(cr, 28, 24) != input || !edge_taken(field(cr, 18, 17), level))
      continue;
    if (channels_[c].open && channels_[c].passed != 0) reg(CSR) |= bit(c);  // sync overrun
    channels_[c].open = true;
    channels_[c].passed = 0;
    update_channel(c);
  }
  for (unsigned g = 0; g < kGenerators; ++g) {
    const std::uint32_t cr = reg(rgcr(g));
    if ((cr & kGe) == 0 || field(cr, 4, 0) != input || !edge_taken(field(cr, 18, 17), level))
      continue;
    if (outstanding_[g] != 0) {
      reg(RGSR) |= bit(g);  // trigger overrun: the last burst is not finished
      continue;
    }
    outstanding_[g] = field(cr, 23, 19) + 1;
    generators_[g].line.set(true);
  }
  update_irq();
}

bool Dmamux::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset == CFR) {
    reg(CSR) &= ~(value & lanes & bits(6, 0));
  } else if (offset == RGCFR) {
    reg(RGSR) &= ~(value & lanes & bits(3, 0));
  } else {
    store(offset, value, lanes);
    if (offset < CSR) {
      const unsigned c = offset / 4;
      if (field(reg(offset), 6, 0) >= kRequestIds ||
          (source(c) == nullptr && field(reg(offset), 6, 0) != 0))
        report(offset, "DMAREQ_ID names no request line of the STM32G070");
      channels_[c] = {};
      update_channel(c);
    } else if (offset >= rgcr(0) && offset < RGSR && (reg(offset) & kGe) == 0) {
      const unsigned g = (offset - rgcr(0)) / 4;
      outstanding_[g] = 0;
      generators_[g].line.set(false);
    }
  }
  update_irq();
  return true;
}

void Dmamux::update_irq() {
  bool overrun = false;
  for (unsigned c = 0; c < kChannels; ++c)
    overrun = overrun || ((reg(CSR) & bit(c)) != 0 && (reg(ccr(c)) & kSoie) != 0);
  for (unsigned g = 0; g < kGenerators; ++g)
    overrun = overrun || ((reg(RGSR) & bit(g)) != 0 && (reg(rgcr(g)) & kOie) != 0);
  irq_.set(overrun);
}

}  // namespace sim
