// The System Control Block (0xE000ED00): CPUID, ICSR, VTOR, AIRCR, SCR, CCR, SHPR2, SHPR3, SHCSR,
// a view of ExceptionState and of the core's IPSR. AIRCR.SYSRESETREQ with the key asks for a
// system reset, which the system performs after the current instruction.
#pragma once

#include "sim/bus/diagnostics.hpp"
#include "sim/bus/register_block.hpp"
#include "sim/bus/reset_request.hpp"
#include "sim/cpu/exception_state.hpp"

namespace sim {

class Cpu;

class Scb final : public RegisterBlock {
 public:
  enum : std::uint32_t {
    CPUID = 0x00,
    ICSR = 0x04,
    VTOR = 0x08,
    AIRCR = 0x0C,
    SCR = 0x10,
    CCR = 0x14,
    SHPR2 = 0x1C,
    SHPR3 = 0x20,
    SHCSR = 0x24,
  };
  static constexpr std::uint32_t kBase = 0xE000'ED00;
  static constexpr std::uint32_t kSize = 0x40;
  static constexpr std::uint32_t kCpuid = 0x410C'C601;

  Scb(ExceptionState& state, const Cpu& cpu, ResetRequest& resets, Diagnostics& diagnostics);

  void state(StateArchive&) override {}  // a view: System saves the exception state

 protected:
  // Reads are views of the exception state, whose every change stops the core's run anyway, so
  // they are steady (the frame's default); writes are not.
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  // Computed from the exception state, without side effects.
  std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) override {
    return read_register(offset, stored);
  }
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  void write_icsr(std::uint32_t value);
  void write_aircr(std::uint32_t value);

  ExceptionState& state_;
  const Cpu& cpu_;
  ResetRequest& resets_;
};

}  // namespace sim
