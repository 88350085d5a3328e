// The NVIC registers (0xE000E100): ISER, ICER, ISPR, ICPR and IPR0-7, a view of ExceptionState.
// Peripherals drive its interrupt inputs as level-sensitive lines (IrqSink). ARMv6-M makes these
// registers word-accessible only; other sizes fault and are reported.
#pragma once

#include "sim/bus/device.hpp"
#include "sim/bus/diagnostics.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/sys/irq.hpp"

namespace sim {

class Nvic final : public Device, public IrqSink {
 public:
  static constexpr std::uint32_t kBase = 0xE000'E100;
  static constexpr std::uint32_t kSize = 0x320;

  Nvic(ExceptionState& state, Diagnostics& diagnostics)
      : state_(state), diagnostics_(diagnostics) {}

  const char* name() const override { return "NVIC"; }
  bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
  // Reads have no effect but their reports.
  std::optional<std::uint32_t> peek(std::uint32_t offset, unsigned size) override {
    std::uint32_t value = 0;
    const Diagnostics::Quiet quiet(diagnostics_);
    if (size != 4 || !read(offset, size, value)) return std::nullopt;
    return value;
  }
  bool write(std::uint32_t offset, unsigned size, std::uint32_t value) override;
  // Reads are views of the exception state, whose every change stops the core's run anyway.
  bool steady(std::uint32_t offset, unsigned size, bool write) const override;
  void set_irq_level(unsigned irq, bool high) override;
  void state(StateArchive&) override {}  // a view: System saves the exception state

 private:
  ExceptionState& state_;
  Diagnostics& diagnostics_;
};

}  // namespace sim
