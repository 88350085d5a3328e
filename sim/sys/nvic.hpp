// The NVIC registers (0xE000E100): ISER, ICER, ISPR, ICPR and IPR0-7, a view of ExceptionState.
// Peripherals drive its interrupt inputs as level-sensitive lines (IrqSink). ARMv6-M makes these
// registers word-accessible only; other sizes fault and are reported.
#pragma once

#include "sim/bus/diagnostics.hpp"
#include "sim/bus/register_block.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/sys/irq.hpp"

namespace sim {

class Nvic final : public RegisterBlock, public IrqSink {
 public:
  enum : std::uint32_t { ISER = 0x000, ICER = 0x080, ISPR = 0x100, ICPR = 0x180, IPR0 = 0x300 };
  static constexpr std::uint32_t kBase = 0xE000'E100;
  static constexpr std::uint32_t kSize = 0x320;

  Nvic(ExceptionState& state, Diagnostics& diagnostics);

  void set_irq_level(unsigned irq, bool high) override;
  void state(StateArchive&) override {}  // a view: System saves the exception state

 protected:
  // Every register is a view of the exception state, whose every change stops the core's run, so
  // reads are steady (the frame's default).
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  // Computed from the exception state, without side effects.
  std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) override {
    return read_register(offset, stored);
  }
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  ExceptionState& state_;
};

}  // namespace sim
