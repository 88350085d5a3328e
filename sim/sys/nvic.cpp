// NVIC register semantics (ARMv6-M ARM B3.4; the fact sheet's NVIC table).
#include "sim/sys/nvic.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kAll = 0xFFFF'FFFF;

constexpr RegisterLayout kRegisters[] = {
    {.offset = Nvic::ISER, .name = "ISER", .rw = kAll},
    {.offset = Nvic::ICER, .name = "ICER", .rw = kAll},
    {.offset = Nvic::ISPR, .name = "ISPR", .rw = kAll},
    {.offset = Nvic::ICPR, .name = "ICPR", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x00, .name = "IPR0", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x04, .name = "IPR1", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x08, .name = "IPR2", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x0C, .name = "IPR3", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x10, .name = "IPR4", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x14, .name = "IPR5", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x18, .name = "IPR6", .rw = kAll},
    {.offset = Nvic::IPR0 + 0x1C, .name = "IPR7", .rw = kAll},
};

// The first exception number whose priority byte sits in the IPR register at `offset`.
unsigned first_of(std::uint32_t offset) {
  return ExceptionState::kIrq0 + (offset - Nvic::IPR0);
}

}  // namespace

Nvic::Nvic(ExceptionState& state, Diagnostics& diagnostics)
    : RegisterBlock("NVIC", kRegisters, kSize, diagnostics, kWords, OtherWidths::kFault),
      state_(state) {}

std::uint32_t Nvic::read_register(std::uint32_t offset, std::uint32_t) {
  switch (offset) {
    case ISER:
    case ICER:
      return state_.irq_enabled();
    case ISPR:
    case ICPR:
      return state_.irq_pending();
    default: {
      std::uint32_t value = 0;
      for (unsigned j = 0; j < 4; ++j)
        value |= std::uint32_t{state_.priority_byte(first_of(offset) + j)} << (8 * j);
      return value;
    }
  }
}

bool Nvic::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t) {
  switch (offset) {
    case ISER:
      state_.enable_irqs(value);
      return true;
    case ICER:
      state_.disable_irqs(value);
      return true;
    case ISPR:
      state_.set_irq_pending_bits(value);
      return true;
    case ICPR:
      state_.clear_irq_pending_bits(value);
      return true;
    default:
      for (unsigned j = 0; j < 4; ++j)
        state_.set_priority_byte(first_of(offset) + j, static_cast<std::uint8_t>(value >> (8 * j)));
      return true;
  }
}

void Nvic::set_irq_level(unsigned irq, bool high) {
  if (irq < ExceptionState::kIrqCount) state_.set_irq_level(irq, high);
}

}  // namespace sim
