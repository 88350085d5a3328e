// SCB register semantics (ARMv6-M ARM B3.2; the fact sheet's SCB table).
#include "sim/sys/scb.hpp"

#include "sim/cpu/cpu.hpp"

namespace sim {
namespace {

// ICSR
constexpr std::uint32_t kVectActive = bits(8, 0), kVectPending = bits(20, 12);
constexpr std::uint32_t kIsrPending = bit(22), kPendStClr = bit(25), kPendStSet = bit(26),
                        kPendSvClr = bit(27), kPendSvSet = bit(28), kNmiPendSet = bit(31);
// AIRCR: writes need VECTKEY in the upper half, reads show VECTKEYSTAT.
constexpr std::uint32_t kVectKey = 0x05FA, kVectKeyStat = 0xFA05'0000;
constexpr std::uint32_t kSysResetReq = bit(2), kVectClrActive = bit(1);
// SCR
constexpr std::uint32_t kSleepOnExit = bit(1), kSleepDeep = bit(2), kSevOnPend = bit(4);
// CCR: STKALIGN and UNALIGN_TRP are fixed at one on ARMv6-M.
constexpr std::uint32_t kCcrFixed = bit(9) | bit(3);
// SHPR2 / SHPR3: the priority bytes of SVCall, PendSV and SysTick.
constexpr std::uint32_t kPriSvCall = bits(31, 24), kPriPendSv = bits(23, 16),
                        kPriSysTick = bits(31, 24);
// SHCSR
constexpr std::uint32_t kSvCallPended = bit(15);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Scb::CPUID, .name = "CPUID", .reset = Scb::kCpuid, .r = 0xFFFF'FFFF},
    {.offset = Scb::ICSR,
     .name = "ICSR",
     .rw = kPendStSet | kPendSvSet | kNmiPendSet,
     .r = kVectActive | kVectPending | kIsrPending,
     .w = kPendStClr | kPendSvClr},
    {.offset = Scb::VTOR, .name = "VTOR", .rw = bits(31, 7)},
    {.offset = Scb::AIRCR,
     .name = "AIRCR",
     .reset = kVectKeyStat,
     .r = 0xFFFF'0000 | bit(15),
     .w = kSysResetReq | kVectClrActive},
    {.offset = Scb::SCR, .name = "SCR", .rw = kSleepOnExit | kSleepDeep | kSevOnPend},
    {.offset = Scb::CCR, .name = "CCR", .reset = kCcrFixed, .r = kCcrFixed},
    {.offset = Scb::SHPR2, .name = "SHPR2", .rw = kPriSvCall},
    {.offset = Scb::SHPR3, .name = "SHPR3", .rw = kPriPendSv | kPriSysTick},
    {.offset = Scb::SHCSR, .name = "SHCSR", .rw = kSvCallPended},
};

}  // namespace

Scb::Scb(ExceptionState& state, const Cpu& cpu, ResetRequest& resets, Diagnostics& diagnostics)
    : RegisterBlock("SCB", kRegisters, kSize, diagnostics, kWords, OtherWidths::kFault),
      state_(state),
      cpu_(cpu),
      resets_(resets) {}

std::uint32_t Scb::read_register(std::uint32_t offset, std::uint32_t stored) {
  using E = ExceptionState;
  switch (offset) {
    case ICSR: {
      std::uint32_t value = cpu_.ipsr() | (state_.highest_pending() << 12);
      if (state_.irq_pending()) value |= kIsrPending;
      if (state_.pending(E::kNmi)) value |= kNmiPendSet;
      if (state_.pending(E::kPendSv)) value |= kPendSvSet;
      if (state_.pending(E::kSysTick)) value |= kPendStSet;
      return value;
    }
    case VTOR:
      return state_.vtor();
    case SCR:
      return state_.scr();
    case SHPR2:
      return std::uint32_t{state_.priority_byte(E::kSvCall)} << 24;
    case SHPR3:
      return (std::uint32_t{state_.priority_byte(E::kPendSv)} << 16) |
             (std::uint32_t{state_.priority_byte(E::kSysTick)} << 24);
    case SHCSR:
      return state_.pending(E::kSvCall) ? kSvCallPended : 0;
    default:  // CPUID, AIRCR and CCR read their fixed values
      return stored;
  }
}

bool Scb::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t) {
  using E = ExceptionState;
  switch (offset) {
    case CPUID:
      report(CPUID, "write to read-only CPUID ignored");
      return true;
    case ICSR:
      write_icsr(value);
      return true;
    case VTOR:
      state_.set_vtor(value);
      return true;
    case AIRCR:
      write_aircr(value);
      return true;
    case SCR:
      state_.set_scr(value);
      return true;
    case SHPR2:
      state_.set_priority_byte(E::kSvCall, static_cast<std::uint8_t>(value >> 24));
      return true;
    case SHPR3:
      state_.set_priority_byte(E::kPendSv, static_cast<std::uint8_t>(value >> 16));
      state_.set_priority_byte(E::kSysTick, static_cast<std::uint8_t>(value >> 24));
      return true;
    case SHCSR:
      state_.set_pending(E::kSvCall, (value & kSvCallPended) != 0);
      return true;
    default:  // CCR is read-only on ARMv6-M
      return true;
  }
}

void Scb::write_icsr(std::uint32_t value) {
  using E = ExceptionState;
  if (value & kNmiPendSet) state_.set_pending(E::kNmi, true);
  if (value & kPendSvSet) state_.set_pending(E::kPendSv, true);
  if (value & kPendSvClr) state_.set_pending(E::kPendSv, false);
  if (value & kPendStSet) state_.set_pending(E::kSysTick, true);
  if (value & kPendStClr) state_.set_pending(E::kSysTick, false);
}

void Scb::write_aircr(std::uint32_t value) {
  if ((value >> 16) != kVectKey) {
    report(AIRCR, "write without VECTKEY 0x05FA ignored");
    return;
  }
  if ((value & kSysResetReq) != 0) resets_.request(ResetCause::kSoftware);
}

}  // namespace sim
