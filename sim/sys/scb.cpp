// SCB register semantics (ARMv6-M ARM B3.2; the fact sheet's SCB table).
#include "sim/sys/scb.hpp"

#include "sim/cpu/cpu.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kCpuidOffset = 0x00, kIcsr = 0x04, kVtor = 0x08, kAircr = 0x0C, kScr = 0x10,
                        kCcr = 0x14, kShpr2 = 0x1C, kShpr3 = 0x20, kShcsr = 0x24;
constexpr std::uint32_t kNmiPendSet = 1u << 31, kPendSvSet = 1u << 28, kPendSvClr = 1u << 27,
                        kPendStSet = 1u << 26, kPendStClr = 1u << 25, kIsrPending = 1u << 22;
constexpr std::uint32_t kSvCallPended = 1u << 15;
// AIRCR: writes need VECTKEY in the upper half, reads show VECTKEYSTAT.
constexpr std::uint32_t kVectKey = 0x05FA, kVectKeyStat = 0xFA05'0000, kSysResetReq = 1u << 2;
// CCR: STKALIGN and UNALIGN_TRP are fixed at one on ARMv6-M.
constexpr std::uint32_t kCcrFixed = (1u << 9) | (1u << 3);

}  // namespace

bool Scb::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
  if (size != 4) {
    diagnostics_.report_register(name(), offset, "non-word access faults (word access only)");
    return false;
  }
  using E = ExceptionState;
  switch (offset) {
    case kCpuidOffset:
      value = kCpuid;
      return true;
    case kIcsr:
      value = cpu_.ipsr() | (state_.highest_pending() << 12);
      if (state_.irq_pending()) value |= kIsrPending;
      if (state_.pending(E::kNmi)) value |= kNmiPendSet;
      if (state_.pending(E::kPendSv)) value |= kPendSvSet;
      if (state_.pending(E::kSysTick)) value |= kPendStSet;
      return true;
    case kVtor:
      value = state_.vtor();
      return true;
    case kAircr:
      value = kVectKeyStat;
      return true;
    case kScr:
      value = state_.scr();
      return true;
    case kCcr:
      value = kCcrFixed;
      return true;
    case kShpr2:
      value = std::uint32_t{state_.priority_byte(E::kSvCall)} << 24;
      return true;
    case kShpr3:
      value = (std::uint32_t{state_.priority_byte(E::kPendSv)} << 16) |
              (std::uint32_t{state_.priority_byte(E::kSysTick)} << 24);
      return true;
    case kShcsr:
      value = state_.pending(E::kSvCall) ? kSvCallPended : 0;
      return true;
    default:
      diagnostics_.report_register(name(), offset, "reserved register read as zero");
      value = 0;
      return true;
  }
}

bool Scb::steady(std::uint32_t offset, unsigned size, bool write) const {
  if (write || size != 4) return false;
  switch (offset) {
    case kCpuidOffset:
    case kIcsr:
    case kVtor:
    case kAircr:
    case kScr:
    case kCcr:
    case kShpr2:
    case kShpr3:
    case kShcsr:
      return true;
    default:
      return false;
  }
}

bool Scb::write(std::uint32_t offset, unsigned size, std::uint32_t value) {
  if (size != 4) {
    diagnostics_.report_register(name(), offset, "non-word access faults (word access only)");
    return false;
  }
  using E = ExceptionState;
  switch (offset) {
    case kCpuidOffset:
      diagnostics_.report_register(name(), offset, "write to read-only CPUID ignored");
      return true;
    case kIcsr:
      if (value & kNmiPendSet) state_.set_pending(E::kNmi, true);
      if (value & kPendSvSet) state_.set_pending(E::kPendSv, true);
      if (value & kPendSvClr) state_.set_pending(E::kPendSv, false);
      if (value & kPendStSet) state_.set_pending(E::kSysTick, true);
      if (value & kPendStClr) state_.set_pending(E::kSysTick, false);
      return true;
    case kVtor:
      state_.set_vtor(value);
      return true;
    case kAircr:
      if ((value >> 16) != kVectKey) {
        diagnostics_.report_register(name(), offset, "write without VECTKEY 0x05FA ignored");
        return true;
      }
      if ((value & kSysResetReq) && reset_request_) reset_request_();
      return true;
    case kScr:
      state_.set_scr(value);
      return true;
    case kCcr:
      return true;  // read-only on ARMv6-M
    case kShpr2:
      state_.set_priority_byte(E::kSvCall, static_cast<std::uint8_t>(value >> 24));
      return true;
    case kShpr3:
      state_.set_priority_byte(E::kPendSv, static_cast<std::uint8_t>(value >> 16));
      state_.set_priority_byte(E::kSysTick, static_cast<std::uint8_t>(value >> 24));
      return true;
    case kShcsr:
      state_.set_pending(E::kSvCall, value & kSvCallPended);
      return true;
    default:
      diagnostics_.report_register(name(), offset, "reserved register write ignored");
      return true;
  }
}

}  // namespace sim
