#include "sim/periph/crc.hpp"

#include <bit>

namespace sim {

namespace {

constexpr std::uint32_t kReset = bit(0), kPolySize = bits(4, 3), kRevIn = bits(6, 5),
                        kRevOut = bit(7);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Crc::DR, .name = "DR", .reset = 0xFFFF'FFFF, .rw = 0xFFFF'FFFF},
    {.offset = Crc::IDR, .name = "IDR", .reset = 0, .rw = 0xFFFF'FFFF},
    {.offset = Crc::CR, .name = "CR", .reset = 0, .rw = kPolySize | kRevIn | kRevOut, .w = kReset},
    {.offset = Crc::INIT, .name = "INIT", .reset = 0xFFFF'FFFF, .rw = 0xFFFF'FFFF},
    {.offset = Crc::POL, .name = "POL", .reset = 0x04C1'1DB7, .rw = 0xFFFF'FFFF},
};

// The low `bits` bits of `value` in reverse order.
std::uint32_t reversed(std::uint32_t value, unsigned bits) {
  std::uint32_t out = 0;
  for (unsigned i = 0; i < bits; ++i) out |= ((value >> i) & 1u) << (bits - 1 - i);
  return out;
}

// REV_IN applied to an item of `bits`: each byte, half-word or the word reversed in itself.
std::uint32_t reverse_input(std::uint32_t item, unsigned bits, unsigned rev_in) {
  if (rev_in == 0) return item;
  const unsigned unit = std::min(bits, 8u << (rev_in - 1));
  std::uint32_t out = 0;
  for (unsigned at = 0; at < bits; at += unit) out |= reversed(item >> at, unit) << at;
  return out;
}

}  // namespace

Crc::Crc(PeriphContext context) : RegisterDevice("CRC", kRegisters, 0x400, context) {}

void Crc::reset() {
  RegisterDevice::reset();
  crc_ = 0xFFFF'FFFF;
}

unsigned Crc::width() const {
  static constexpr unsigned kWidths[] = {32, 16, 8, 7};
  return kWidths[field(reg(CR), 4, 3)];
}

std::uint32_t Crc::mask() const {
  return width() == 32 ? 0xFFFF'FFFFu : (1u << width()) - 1;
}

void Crc::feed(std::uint32_t item, unsigned bits) {
  const unsigned n = width();
  const std::uint32_t pol = reg(POL) & mask(), top = 1u << (n - 1);
  std::uint32_t crc = crc_ & mask();
  for (unsigned i = bits; i-- > 0;) {
    const bool feedback = ((crc & top) != 0) != (((item >> i) & 1u) != 0);
    crc = (crc << 1) & mask();
    if (feedback) crc ^= pol;
  }
  crc_ = crc;
}

std::uint32_t Crc::read_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset != DR) return stored;
  const std::uint32_t crc = crc_ & mask();
  return (reg(CR) & kRevOut) != 0 ? reversed(crc, width()) : crc;
}

bool Crc::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case DR: {
      // The access width is the item: an 8-bit write feeds 8 bits, a 16-bit one 16.
      const unsigned shift = static_cast<unsigned>(std::countr_zero(lanes));
      const unsigned bits = static_cast<unsigned>(std::popcount(lanes));
      feed(reverse_input(value >> shift, bits, field(reg(CR), 6, 5)), bits);
      return true;
    }
    case CR:
      store(CR, value, lanes);
      if ((value & lanes & kReset) != 0) crc_ = reg(INIT) & mask();
      return true;
    case INIT:
      store(INIT, value, lanes);
      crc_ = reg(INIT) & mask();
      return true;
    case POL:
      store(POL, value, lanes);
      if ((reg(POL) & 1u) == 0) report(POL, "an even polynomial, which the unit does not support");
      return true;
    default:
      store(offset, value, lanes);
      return true;
  }
}

}  // namespace sim
