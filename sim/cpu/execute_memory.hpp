// Loads and stores: single data items, literal pool, SP-relative, LDM/STM and PUSH/POP
// (ARMv6-M ARM A6.7). Single accesses take two cycles, multiple ones 1 + N (POP with PC 3 + N).
// A faulting access leaves the instruction unexecuted (PC unchanged, no register written) and the
// core takes HardFault with the instruction's address stacked.
#pragma once

#include <bit>

namespace sim::exec {

// One data access of `kBytes`: returns its cycles, or 0 when it faults (nothing written).
template <unsigned kBytes, bool kSigned = false>
NIVARA_INLINE unsigned load(Cpu& c, unsigned rt, std::uint32_t address) {
  std::uint32_t value;
  unsigned data;
  if constexpr (kBytes == 4) {
    data = c.read32(address, value);
  } else if constexpr (kBytes == 2) {
    data = c.read16(address, value);
  } else {
    data = c.read8(address, value);
  }
  if (!data) return 0;
  c.write_reg(rt, kSigned ? sign_extend(value, kBytes * 8) : value);
  return 1 + data;
}

template <unsigned kBytes>
NIVARA_INLINE unsigned store(Cpu& c, std::uint32_t address, std::uint32_t value) {
  unsigned data;
  if constexpr (kBytes == 4) {
    data = c.write32(address, value);
  } else if constexpr (kBytes == 2) {
    data = c.write16(address, value);
  } else {
    data = c.write8(address, value);
  }
  return data ? 1 + data : 0;
}

NIVARA_INLINE unsigned LDR_lit_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDR_lit_T1> f{op};
  return load<4>(c, f.get<'t'>(), ((c.pc() + 4) & ~3u) + f.get<'i'>() * 4);
}

// ---- register offset ------------------------------------------------------------------------

// Rn + Rm of the register-offset forms, which share one field layout.
template <const char* kPattern>
NIVARA_INLINE std::uint32_t reg_address(const Cpu& c, const Fields<kPattern>& f) {
  return c.reg(f.template get<'n'>()) + c.reg(f.template get<'m'>());
}

NIVARA_INLINE unsigned STR_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STR_reg_T1> f{op};
  return store<4>(c, reg_address(c, f), c.reg(f.get<'t'>()));
}
NIVARA_INLINE unsigned STRH_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STRH_reg_T1> f{op};
  return store<2>(c, reg_address(c, f), c.reg(f.get<'t'>()));
}
NIVARA_INLINE unsigned STRB_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STRB_reg_T1> f{op};
  return store<1>(c, reg_address(c, f), c.reg(f.get<'t'>()));
}
NIVARA_INLINE unsigned LDRSB_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDRSB_reg_T1> f{op};
  return load<1, true>(c, f.get<'t'>(), reg_address(c, f));
}
NIVARA_INLINE unsigned LDR_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDR_reg_T1> f{op};
  return load<4>(c, f.get<'t'>(), reg_address(c, f));
}
NIVARA_INLINE unsigned LDRH_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDRH_reg_T1> f{op};
  return load<2>(c, f.get<'t'>(), reg_address(c, f));
}
NIVARA_INLINE unsigned LDRB_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDRB_reg_T1> f{op};
  return load<1>(c, f.get<'t'>(), reg_address(c, f));
}
NIVARA_INLINE unsigned LDRSH_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDRSH_reg_T1> f{op};
  return load<2, true>(c, f.get<'t'>(), reg_address(c, f));
}

// ---- immediate offset -------------------------------------------------------------------------

NIVARA_INLINE unsigned STR_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STR_imm_T1> f{op};
  return store<4>(c, c.reg(f.get<'n'>()) + f.get<'i'>() * 4, c.reg(f.get<'t'>()));
}
NIVARA_INLINE unsigned LDR_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDR_imm_T1> f{op};
  return load<4>(c, f.get<'t'>(), c.reg(f.get<'n'>()) + f.get<'i'>() * 4);
}
NIVARA_INLINE unsigned STRB_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STRB_imm_T1> f{op};
  return store<1>(c, c.reg(f.get<'n'>()) + f.get<'i'>(), c.reg(f.get<'t'>()));
}
NIVARA_INLINE unsigned LDRB_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDRB_imm_T1> f{op};
  return load<1>(c, f.get<'t'>(), c.reg(f.get<'n'>()) + f.get<'i'>());
}
NIVARA_INLINE unsigned STRH_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STRH_imm_T1> f{op};
  return store<2>(c, c.reg(f.get<'n'>()) + f.get<'i'>() * 2, c.reg(f.get<'t'>()));
}
NIVARA_INLINE unsigned LDRH_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDRH_imm_T1> f{op};
  return load<2>(c, f.get<'t'>(), c.reg(f.get<'n'>()) + f.get<'i'>() * 2);
}
NIVARA_INLINE unsigned STR_imm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STR_imm_T2> f{op};
  return store<4>(c, c.sp() + f.get<'i'>() * 4, c.reg(f.get<'t'>()));
}
NIVARA_INLINE unsigned LDR_imm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDR_imm_T2> f{op};
  return load<4>(c, f.get<'t'>(), c.sp() + f.get<'i'>() * 4);
}

// ---- multiple ---------------------------------------------------------------------------------

// STM Rn!, {list}: always writes back. With Rn in the list and not its lowest register the stored
// value is UNKNOWN on ARMv6-M; this core stores the original Rn.
NIVARA_INLINE unsigned STM_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::STM_T1> f{op};
  const unsigned n = f.get<'n'>();
  const std::uint32_t list = f.get<'r'>();
  std::uint32_t address = c.reg(n);
  unsigned cycles = 1;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(list & (1u << i))) continue;
    const unsigned data = c.write32(address, c.reg(i));
    if (!data) return 0;
    cycles += data;
    address += 4;
  }
  c.write_reg(n, address);
  return cycles;
}

// LDM Rn{!}, {list}: writes back unless Rn is in the list (then Rn gets the loaded value). Values
// are committed only when every load succeeded, so a fault leaves the registers as they were.
NIVARA_INLINE unsigned LDM_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LDM_T1> f{op};
  const unsigned n = f.get<'n'>();
  const std::uint32_t list = f.get<'r'>();
  std::uint32_t address = c.reg(n);
  std::uint32_t values[8];
  unsigned cycles = 1;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(list & (1u << i))) continue;
    const unsigned data = c.read32(address, values[i]);
    if (!data) return 0;
    cycles += data;
    address += 4;
  }
  if (!(list & (1u << n))) c.write_reg(n, address);
  for (unsigned i = 0; i < 8; ++i)
    if (list & (1u << i)) c.write_reg(i, values[i]);
  return cycles;
}

NIVARA_INLINE unsigned PUSH_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::PUSH_T1> f{op};
  const std::uint32_t list = f.get<'r'>() | (f.get<'M'>() << 14);  // M: LR
  const std::uint32_t start = c.sp() - 4 * std::popcount(list);
  std::uint32_t address = start;
  unsigned cycles = 1;
  for (unsigned i = 0; i < 15; ++i) {
    if (!(list & (1u << i))) continue;
    const unsigned data = c.write32(address, c.reg(i));
    if (!data) return 0;
    cycles += data;
    address += 4;
  }
  c.write_sp(start);
  return cycles;
}

// POP {list, pc}: SP is updated before the PC is written, so an exception return through POP
// unstacks from the final SP. With the PC in the list it costs two cycles more.
NIVARA_INLINE void POP_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::POP_T1> f{op};
  const std::uint32_t list = f.get<'r'>();
  const bool pc = f.get<'P'>();
  std::uint32_t address = c.sp();
  std::uint32_t values[8];
  unsigned cycles = 1;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(list & (1u << i))) continue;
    const unsigned data = c.read32(address, values[i]);
    if (!data) return;
    cycles += data;
    address += 4;
  }
  std::uint32_t new_pc = 0;
  if (pc) {
    const unsigned data = c.read32(address, new_pc);
    if (!data) return;
    cycles += data;
  }
  for (unsigned i = 0; i < 8; ++i)
    if (list & (1u << i)) c.write_reg(i, values[i]);
  c.write_sp(c.sp() + 4 * (std::popcount(list) + (pc ? 1 : 0)));
  if (pc)
    c.bx_write_pc(new_pc, cycles + 2);
  else
    c.next(cycles);
}

}  // namespace sim::exec
