// NVIC register semantics (ARMv6-M ARM B3.4; the fact sheet's NVIC table).
#include "sim/sys/nvic.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kIser = 0x000, kIcer = 0x080, kIspr = 0x100, kIcpr = 0x180, kIpr = 0x300;

}  // namespace

bool Nvic::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
  if (size != 4) {
    diagnostics_.report_register(name(), offset, "non-word access faults (word access only)");
    return false;
  }
  switch (offset) {
    case kIser:
    case kIcer:
      value = state_.irq_enabled();
      return true;
    case kIspr:
    case kIcpr:
      value = state_.irq_pending();
      return true;
    default:
      break;
  }
  if (offset >= kIpr && offset < kIpr + 0x20) {
    const unsigned first = ExceptionState::kIrq0 + (offset - kIpr);
    value = 0;
    for (unsigned j = 0; j < 4; ++j)
      value |= std::uint32_t{state_.priority_byte(first + j)} << (8 * j);
    return true;
  }
  diagnostics_.report_register(name(), offset, "reserved register read as zero");
  value = 0;
  return true;
}

bool Nvic::steady(std::uint32_t offset, unsigned size, bool write) const {
  if (write || size != 4) return false;
  return offset == kIser || offset == kIcer || offset == kIspr || offset == kIcpr ||
         (offset >= kIpr && offset < kIpr + 0x20);
}

bool Nvic::write(std::uint32_t offset, unsigned size, std::uint32_t value) {
  if (size != 4) {
    diagnostics_.report_register(name(), offset, "non-word access faults (word access only)");
    return false;
  }
  switch (offset) {
    case kIser:
      state_.enable_irqs(value);
      return true;
    case kIcer:
      state_.disable_irqs(value);
      return true;
    case kIspr:
      state_.set_irq_pending_bits(value);
      return true;
    case kIcpr:
      state_.clear_irq_pending_bits(value);
      return true;
    default:
      break;
  }
  if (offset >= kIpr && offset < kIpr + 0x20) {
    const unsigned first = ExceptionState::kIrq0 + (offset - kIpr);
    for (unsigned j = 0; j < 4; ++j)
      state_.set_priority_byte(first + j, static_cast<std::uint8_t>(value >> (8 * j)));
    return true;
  }
  diagnostics_.report_register(name(), offset, "reserved register write ignored");
  return true;
}

void Nvic::set_irq_level(unsigned irq, bool high) {
  if (irq < ExceptionState::kIrqCount) state_.set_irq_level(irq, high);
}

}  // namespace sim
