#include "sim/bus/register_block.hpp"

#include <cstdio>
#include <stdexcept>

#include "sim/util/hex.hpp"

namespace sim {

namespace {

std::uint32_t lane_mask(std::uint32_t offset, unsigned size) {
  if (size >= 4) return 0xFFFF'FFFFu;
  const std::uint32_t width = size == 2 ? 0xFFFFu : 0xFFu;
  return width << (8 * (offset & 3));
}

// "CR1.UESM, CR1.WAKE" for named fields, "CR1 bits 0x00000002" for the rest.
std::string describe_bits(const RegisterLayout& layout, std::uint32_t mask) {
  std::string names;
  for (const BitField& field : layout.fields) {
    if ((field.mask & mask) == 0) continue;
    names += (names.empty() ? "" : ", ") + std::string(layout.name) + "." + field.name;
    mask &= ~field.mask;
  }
  if (mask != 0)
    names += (names.empty() ? "" : ", ") + std::string(layout.name) + " bits " + hex(mask);
  return names;
}

}  // namespace

RegisterBlock::RegisterBlock(const char* name, std::span<const RegisterLayout> table,
                             std::uint32_t size, Diagnostics& diagnostics, unsigned write_widths,
                             OtherWidths other_widths)
    : diagnostics_(diagnostics),
      name_(name),
      table_(table),
      size_(size),
      write_widths_(write_widths),
      other_widths_(other_widths),
      regs_(table.size()),
      index_(size / 4, kNone) {
  for (unsigned i = 0; i < table.size(); ++i) {
    const auto offset = table[i].offset;
    if (offset % 4 != 0 || offset >= size || index_[offset >> 2] != kNone)
      throw std::logic_error(std::string(name) + ": bad register table at " + table[i].name);
    index_[offset >> 2] = static_cast<std::uint16_t>(i);
  }
  for (unsigned i = 0; i < table.size(); ++i) regs_[i] = table[i].reset;
}

void RegisterBlock::reset() {
  for (unsigned i = 0; i < table_.size(); ++i) regs_[i] = table_[i].reset;
}

void RegisterBlock::set_clock_gate(const std::uint32_t* enable_register, std::uint32_t mask) {
  gate_ = enable_register;
  gate_mask_ = mask;
}

bool RegisterBlock::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
  const std::uint32_t word = offset & ~3u;
  value = 0;
  if (other_widths_ == OtherWidths::kFault && (write_widths_ & size) == 0) {
    report(word, "non-word access faults (word access only)");
    return false;
  }
  if (word >= size_ || index_[word >> 2] == kNone) {
    report(word, "unmodelled register read (reads 0)");
    return true;
  }
  if (!clock_on()) {
    report(word, "read while the peripheral clock is off in RCC (the chip returns 0)");
    return true;
  }
  const auto& s = table_[index_[word >> 2]];
  const std::uint32_t full = read_register(word, regs_[index_[word >> 2]] & ~s.w);
  value = (full & lane_mask(offset, size)) >> (8 * (offset & 3));
  return true;
}

std::optional<std::uint32_t> RegisterBlock::peek(std::uint32_t offset, unsigned size) {
  const std::uint32_t word = offset & ~3u;
  if (other_widths_ == OtherWidths::kFault && (write_widths_ & size) == 0) return std::nullopt;
  if (word >= size_ || index_[word >> 2] == kNone || !clock_on()) return 0;  // as read() answers
  const auto& s = table_[index_[word >> 2]];
  const auto full = peek_register(word, regs_[index_[word >> 2]] & ~s.w);
  if (!full) return std::nullopt;
  return (*full & lane_mask(offset, size)) >> (8 * (offset & 3));
}

bool RegisterBlock::write(std::uint32_t offset, unsigned size, std::uint32_t value) {
  const std::uint32_t word = offset & ~3u;
  if (word >= size_ || index_[word >> 2] == kNone) {
    report(word, "unmodelled register write (ignored)");
    return true;
  }
  if ((write_widths_ & size) == 0) {
    if (other_widths_ == OtherWidths::kFault) {
      report(word, "non-word access faults (word access only)");
      return false;
    }
    report(word, std::to_string(8 * size) +
                     "-bit write, which this peripheral does not take "
                     "(dropped)");
    return true;
  }
  if (!clock_on()) {
    report(word, "write while the peripheral clock is off in RCC (the chip drops it)");
    return true;
  }
  const std::uint32_t lanes = lane_mask(offset, size);
  before_write_ = regs_[index_[word >> 2]];
  return write_register(word, (value << (8 * (offset & 3))) & lanes, lanes);
}

bool RegisterBlock::steady(std::uint32_t offset, unsigned size, bool write) const {
  const std::uint32_t word = offset & ~3u;
  if (word >= size_ || index_[word >> 2] == kNone || !clock_on()) return false;
  if (other_widths_ == OtherWidths::kFault && (write_widths_ & size) == 0) return false;
  if (!write) return read_steady(word);
  return (write_widths_ & size) != 0 && write_steady(word) && regs_[slot(word)] == before_write_;
}

std::uint32_t RegisterBlock::store(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes,
                                   std::uint32_t protect) {
  const auto& s = table_[slot(offset)];
  std::uint32_t& r = regs_[slot(offset)];
  const std::uint32_t old = r;
  const std::uint32_t writable = (s.rw | s.tagged) & lanes & ~protect;
  r = (r & ~writable) | (value & writable);
  r |= s.rs & lanes & value;
  r &= ~(s.w1c & lanes & value);
  r &= ~(s.w0c & lanes & ~value);
  if (((r ^ s.reset) & s.tagged) != 0 && ((r ^ old) & s.tagged) != 0) {
    // One report per register, whichever tagged bits come first.
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%s+0x%03x: ", name_, static_cast<unsigned>(offset));
    diagnostics_.report_once(std::string(prefix) + "tagged",
                             std::string(prefix) + describe_bits(s, (r ^ s.reset) & s.tagged) +
                                 " changed from reset: stored, behaviour not modelled");
  }
  return old;
}

void RegisterBlock::report(std::uint32_t offset, const std::string& what) {
  const char* reg_name =
      offset < size_ && index_[offset >> 2] != kNone ? table_[index_[offset >> 2]].name : nullptr;
  diagnostics_.report_register(name_, offset,
                               reg_name ? std::string(reg_name) + ": " + what : what);
}

void RegisterBlock::report_protected(std::uint32_t offset, const std::string& why) {
  report(offset, "write ignored by the chip: " + why);
}

}  // namespace sim
