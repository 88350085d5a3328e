// The System Control Block (0xE000ED00): CPUID, ICSR, VTOR, AIRCR, SCR, CCR, SHPR2, SHPR3, SHCSR,
// a view of ExceptionState and of the core's IPSR. AIRCR.SYSRESETREQ with the key requests a
// system reset, which the system performs after the current instruction.
#pragma once

#include <functional>

#include "sim/bus/device.hpp"
#include "sim/bus/diagnostics.hpp"
#include "sim/cpu/exception_state.hpp"

namespace sim {

class Cpu;

class Scb final : public Device {
 public:
  static constexpr std::uint32_t kBase = 0xE000'ED00;
  static constexpr std::uint32_t kSize = 0x40;
  static constexpr std::uint32_t kCpuid = 0x410C'C601;

  Scb(ExceptionState& state, const Cpu& cpu, Diagnostics& diagnostics)
      : state_(state), cpu_(cpu), diagnostics_(diagnostics) {}

  const char* name() const override { return "SCB"; }
  bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
  // Reads have no effect but their reports.
  std::optional<std::uint32_t> peek(std::uint32_t offset, unsigned size) override {
    std::uint32_t value = 0;
    const Diagnostics::Quiet quiet(diagnostics_);
    if (size != 4 || !read(offset, size, value)) return std::nullopt;
    return value;
  }
  bool write(std::uint32_t offset, unsigned size, std::uint32_t value) override;
  void state(StateArchive&) override {}  // a view: System saves the exception state
  // Reads are views of the exception state, whose every change stops the core's run anyway.
  bool steady(std::uint32_t offset, unsigned size, bool write) const override;

  void on_reset_request(std::function<void()> request) { reset_request_ = std::move(request); }

 private:
  ExceptionState& state_;
  const Cpu& cpu_;
  Diagnostics& diagnostics_;
  std::function<void()> reset_request_;
};

}  // namespace sim
