// System and miscellaneous instructions: CPS, hints, BKPT, SVC, UDF, and the 32-bit MSR, MRS,
// DMB, DSB, ISB (ARMv6-M ARM A5.3, A6.7, B4.2).
#pragma once

namespace sim::exec {

inline void UNDEFINED(Cpu& c, std::uint32_t op) {
  c.undefined(op);
}

inline void UDF_T1(Cpu& c, std::uint32_t op) {
  c.undefined(op);
}

inline void UDF_T2(Cpu& c, std::uint32_t first, std::uint32_t second) {
  c.undefined((first << 16) | second);
}

NIVARA_INLINE void SVC_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SVC_T1> f{op};
  c.svc(f.get<'i'>());
}

NIVARA_INLINE void BKPT_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::BKPT_T1> f{op};
  c.bkpt(f.get<'i'>());
}

// CPSIE i / CPSID i; ignored when unprivileged.
NIVARA_INLINE unsigned CPS_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CPS_T1> f{op};
  if (c.privileged()) c.set_primask(f.get<'i'>());
  return 1;
}

NIVARA_INLINE unsigned NOP_T1(Cpu&, std::uint32_t) {
  return 1;
}

NIVARA_INLINE unsigned YIELD_T1(Cpu&, std::uint32_t) {
  return 1;
}

NIVARA_INLINE unsigned HINT_T1(Cpu&, std::uint32_t) {
  return 1;
}

NIVARA_INLINE unsigned SEV_T1(Cpu& c, std::uint32_t) {
  c.set_event();
  return 1;
}

NIVARA_INLINE void WFE_T1(Cpu& c, std::uint32_t) {
  c.sleep(true);
}

NIVARA_INLINE void WFI_T1(Cpu& c, std::uint32_t) {
  c.sleep(false);
}

// 32-bit encodings (A5.3), in the order of thumb32.inc. BL, the common one, is tried inline; the
// rest are rare enough for a call.
template <const char* kFirst, const char* kSecond>
constexpr bool matches32(std::uint32_t first, std::uint32_t second) {
  constexpr auto kBits = [](std::string_view pattern) {
    std::uint32_t mask = 0, value = 0;
    for (unsigned i = 0; i < 16; ++i) {
      if (pattern[i] != '0' && pattern[i] != '1') continue;
      mask |= 1u << (15 - i);
      if (pattern[i] == '1') value |= 1u << (15 - i);
    }
    return std::pair{mask, value};
  };
  constexpr auto kHigh = kBits(kFirst);
  constexpr auto kLow = kBits(kSecond);
  return (first & kHigh.first) == kHigh.second && (second & kLow.first) == kLow.second;
}

void T32_other(Cpu& c, std::uint32_t first, std::uint32_t second);

NIVARA_INLINE void T32_prefix(Cpu& c, std::uint32_t first) {
  std::uint32_t second = 0;
  if (!c.fetch_second(second)) return;
  if (matches32<pattern::BL_T1_first, pattern::BL_T1_second>(first, second)) [[likely]] {
    BL_T1(c, first, second);
    return;
  }
  T32_other(c, first, second);
}

[[gnu::noinline]] inline void T32_other(Cpu& c, std::uint32_t first, std::uint32_t second) {
#define T32(name, first_pattern, second_pattern, format)                         \
  if (matches32<pattern::name##_first, pattern::name##_second>(first, second)) { \
    name(c, first, second);                                                      \
    return;                                                                      \
  }
#include "sim/cpu/thumb32.inc"
#undef T32
  c.undefined((first << 16) | second);
}

// MRS Rd, SYSm (B4.2.2): reads the special register that SYSm names. EPSR reads as zero;
// MSP/PSP read as zero when unprivileged.
inline void MRS_T1(Cpu& c, std::uint32_t first, std::uint32_t second) {
  const Fields32<pattern::MRS_T1_first, pattern::MRS_T1_second> f{first, second};
  const unsigned d = f.get<'d'>();
  const unsigned sysm = f.get<'s'>();
  std::uint32_t value = 0;
  switch (sysm >> 3) {
    case 0:
      if (sysm & 1) value |= c.ipsr();
      if (!(sysm & 4)) value |= c.apsr();
      break;
    case 1:
      if (c.privileged()) {
        if ((sysm & 7) == 0) value = c.msp();
        if ((sysm & 7) == 1) value = c.psp();
      }
      break;
    case 2:
      if ((sysm & 7) == 0) value = c.primask() ? 1 : 0;
      if ((sysm & 7) == 4) value = c.control();
      break;
    default:
      break;
  }
  if (d == 13 || d == 15) {  // UNPREDICTABLE
    c.undefined(0xF3EF0000 | second);
    return;
  }
  c.write_reg(d, value);
  c.advance_pc(4);
  c.charge(3);
}

// MSR SYSm, Rn (B4.2.3): writes the special register that SYSm names. CONTROL is writable only
// from privileged Thread mode.
inline void MSR_reg_T1(Cpu& c, std::uint32_t first, std::uint32_t second) {
  const Fields32<pattern::MSR_reg_T1_first, pattern::MSR_reg_T1_second> f{first, second};
  const unsigned n = f.get<'n'>();
  const unsigned sysm = f.get<'s'>();
  if (n == 13 || n == 15) {  // UNPREDICTABLE
    c.undefined((first << 16) | second);
    return;
  }
  const std::uint32_t value = c.reg(n);
  switch (sysm >> 3) {
    case 0:
      if (!(sysm & 4)) c.set_apsr((c.apsr() & 0x0FFF'FFFF) | (value & 0xF000'0000));
      break;
    case 1:
      if (c.privileged()) {
        if ((sysm & 7) == 0) c.set_msp(value);
        if ((sysm & 7) == 1) c.set_psp(value);
      }
      break;
    case 2:
      if (c.privileged()) {
        if ((sysm & 7) == 0) c.set_primask(value & 1);
        if ((sysm & 7) == 4 && !c.handler_mode()) c.set_control(value & 3);
      }
      break;
    default:
      break;
  }
  c.advance_pc(4);
  c.charge(3);
}

NIVARA_INLINE void DMB_T1(Cpu& c, std::uint32_t, std::uint32_t) {
  c.advance_pc(4);
  c.charge(3);
}

NIVARA_INLINE void DSB_T1(Cpu& c, std::uint32_t, std::uint32_t) {
  c.advance_pc(4);
  c.charge(3);
}

NIVARA_INLINE void ISB_T1(Cpu& c, std::uint32_t, std::uint32_t) {
  c.advance_pc(4);
  c.charge(3);
}

}  // namespace sim::exec
