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

inline void SVC_T1(Cpu& c, std::uint32_t op) {
  c.svc(op & 0xFF);
}

inline void BKPT_T1(Cpu& c, std::uint32_t op) {
  c.bkpt(op & 0xFF);
}

// CPSIE i / CPSID i; ignored when unprivileged.
inline unsigned CPS_T1(Cpu& c, std::uint32_t op) {
  if (c.privileged()) c.set_primask(op & 0x10);
  return 1;
}

inline unsigned NOP_T1(Cpu&, std::uint32_t) {
  return 1;
}

inline unsigned YIELD_T1(Cpu&, std::uint32_t) {
  return 1;
}

inline unsigned HINT_T1(Cpu&, std::uint32_t) {
  return 1;
}

inline unsigned SEV_T1(Cpu& c, std::uint32_t) {
  c.set_event();
  return 1;
}

inline void WFE_T1(Cpu& c, std::uint32_t) {
  c.sleep(true);
}

inline void WFI_T1(Cpu& c, std::uint32_t) {
  c.sleep(false);
}

// 32-bit encodings (A5.3): BL is 11110 / 11x1 (the common case, kept inline); the rest are
// "branches and miscellaneous control" with op1 = first<10:4>, op2 = second<14:12>.
void T32_other(Cpu& c, std::uint32_t first, std::uint32_t second);

inline void T32_prefix(Cpu& c, std::uint32_t first) {
  std::uint32_t second = 0;
  if (!c.fetch_second(second)) return;
  if ((first & 0xF800) == 0xF000 && (second & 0xD000) == 0xD000) [[likely]] {
    BL_T1(c, first, second);
    return;
  }
  T32_other(c, first, second);
}

[[gnu::noinline]] inline void T32_other(Cpu& c, std::uint32_t first, std::uint32_t second) {
  if ((first & 0xF800) == 0xF000 && (second & 0x8000)) {
    const std::uint32_t op1 = (first >> 4) & 0x7F;
    const std::uint32_t op2 = (second >> 12) & 7;
    if ((op2 & 5) == 0) {
      if ((op1 & 0x7E) == 0x38 && (first & 0x10) == 0 && (second & 0x2F00) == 0x0800) {
        MSR_reg_T1(c, first, second);
        return;
      }
      if (op1 == 0x3B && (first & 0xF) == 0xF && (second & 0x2F00) == 0x0F00) {
        switch ((second >> 4) & 15) {
          case 4:
            DSB_T1(c, first, second);
            return;
          case 5:
            DMB_T1(c, first, second);
            return;
          case 6:
            ISB_T1(c, first, second);
            return;
          default:
            break;
        }
      }
      if ((op1 & 0x7E) == 0x3E && (first & 0x1F) == 0x0F && (second & 0x2000) == 0) {
        MRS_T1(c, first, second);
        return;
      }
    }
    if (op1 == 0x7F && op2 == 2) {
      UDF_T2(c, first, second);
      return;
    }
  }
  c.undefined((first << 16) | second);
}

// MRS Rd, SYSm (B4.2.2): reads the special register that SYSm names. EPSR reads as zero;
// MSP/PSP read as zero when unprivileged.
inline void MRS_T1(Cpu& c, std::uint32_t, std::uint32_t second) {
  const unsigned d = (second >> 8) & 15;
  const unsigned sysm = second & 0xFF;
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
  const unsigned n = first & 15;
  const unsigned sysm = second & 0xFF;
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

inline void DMB_T1(Cpu& c, std::uint32_t, std::uint32_t) {
  c.advance_pc(4);
  c.charge(3);
}

inline void DSB_T1(Cpu& c, std::uint32_t, std::uint32_t) {
  c.advance_pc(4);
  c.charge(3);
}

inline void ISB_T1(Cpu& c, std::uint32_t, std::uint32_t) {
  c.advance_pc(4);
  c.charge(3);
}

}  // namespace sim::exec
