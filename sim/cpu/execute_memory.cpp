// Loads and stores: single data items, literal pool, SP-relative, LDM/STM and PUSH/POP
// (ARMv6-M ARM A6.7). Single accesses take two cycles, multiple ones 1 + N (POP with PC 3 + N).
// A faulting access leaves the instruction unexecuted (PC unchanged, no register written) and the
// core takes HardFault with the instruction's address stacked.
#include <bit>

#include "sim/cpu/executors.hpp"

namespace sim::exec {
namespace {

inline unsigned rt(std::uint32_t op) {
  return op & 7;
}
inline unsigned rn(std::uint32_t op) {
  return (op >> 3) & 7;
}
inline unsigned rm(std::uint32_t op) {
  return (op >> 6) & 7;
}
inline unsigned imm5(std::uint32_t op) {
  return (op >> 6) & 31;
}

}  // namespace

void LDR_lit_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t address = ((c.r_[15] + 4) & ~3u) + (op & 0xFF) * 4;
  std::uint32_t value;
  if (!c.read32(address, value)) return;
  c.r_[(op >> 8) & 7] = value;
  c.next(2);
}

// ---- register offset ------------------------------------------------------------------------

void STR_reg_T1(Cpu& c, std::uint32_t op) {
  if (!c.write32(c.r_[rn(op)] + c.r_[rm(op)], c.r_[rt(op)])) return;
  c.next(2);
}

void STRH_reg_T1(Cpu& c, std::uint32_t op) {
  if (!c.write16(c.r_[rn(op)] + c.r_[rm(op)], c.r_[rt(op)])) return;
  c.next(2);
}

void STRB_reg_T1(Cpu& c, std::uint32_t op) {
  if (!c.write8(c.r_[rn(op)] + c.r_[rm(op)], c.r_[rt(op)])) return;
  c.next(2);
}

void LDRSB_reg_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read8(c.r_[rn(op)] + c.r_[rm(op)], value)) return;
  c.r_[rt(op)] = sign_extend(value, 8);
  c.next(2);
}

void LDR_reg_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read32(c.r_[rn(op)] + c.r_[rm(op)], value)) return;
  c.r_[rt(op)] = value;
  c.next(2);
}

void LDRH_reg_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read16(c.r_[rn(op)] + c.r_[rm(op)], value)) return;
  c.r_[rt(op)] = value;
  c.next(2);
}

void LDRB_reg_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read8(c.r_[rn(op)] + c.r_[rm(op)], value)) return;
  c.r_[rt(op)] = value;
  c.next(2);
}

void LDRSH_reg_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read16(c.r_[rn(op)] + c.r_[rm(op)], value)) return;
  c.r_[rt(op)] = sign_extend(value, 16);
  c.next(2);
}

// ---- immediate offset -------------------------------------------------------------------------

void STR_imm_T1(Cpu& c, std::uint32_t op) {
  if (!c.write32(c.r_[rn(op)] + imm5(op) * 4, c.r_[rt(op)])) return;
  c.next(2);
}

void LDR_imm_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read32(c.r_[rn(op)] + imm5(op) * 4, value)) return;
  c.r_[rt(op)] = value;
  c.next(2);
}

void STRB_imm_T1(Cpu& c, std::uint32_t op) {
  if (!c.write8(c.r_[rn(op)] + imm5(op), c.r_[rt(op)])) return;
  c.next(2);
}

void LDRB_imm_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read8(c.r_[rn(op)] + imm5(op), value)) return;
  c.r_[rt(op)] = value;
  c.next(2);
}

void STRH_imm_T1(Cpu& c, std::uint32_t op) {
  if (!c.write16(c.r_[rn(op)] + imm5(op) * 2, c.r_[rt(op)])) return;
  c.next(2);
}

void LDRH_imm_T1(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read16(c.r_[rn(op)] + imm5(op) * 2, value)) return;
  c.r_[rt(op)] = value;
  c.next(2);
}

void STR_imm_T2(Cpu& c, std::uint32_t op) {
  if (!c.write32(c.r_[13] + (op & 0xFF) * 4, c.r_[(op >> 8) & 7])) return;
  c.next(2);
}

void LDR_imm_T2(Cpu& c, std::uint32_t op) {
  std::uint32_t value;
  if (!c.read32(c.r_[13] + (op & 0xFF) * 4, value)) return;
  c.r_[(op >> 8) & 7] = value;
  c.next(2);
}

// ---- multiple ---------------------------------------------------------------------------------

// STM Rn!, {list}: always writes back. With Rn in the list and not its lowest register the stored
// value is UNKNOWN on ARMv6-M; this core stores the original Rn.
void STM_T1(Cpu& c, std::uint32_t op) {
  const unsigned n = (op >> 8) & 7;
  const std::uint32_t list = op & 0xFF;
  std::uint32_t address = c.r_[n];
  for (unsigned i = 0; i < 8; ++i) {
    if (!(list & (1u << i))) continue;
    if (!c.write32(address, c.r_[i])) return;
    address += 4;
  }
  c.r_[n] = address;
  c.next(1 + std::popcount(list));
}

// LDM Rn{!}, {list}: writes back unless Rn is in the list (then Rn gets the loaded value). Values
// are committed only when every load succeeded, so a fault leaves the registers as they were.
void LDM_T1(Cpu& c, std::uint32_t op) {
  const unsigned n = (op >> 8) & 7;
  const std::uint32_t list = op & 0xFF;
  std::uint32_t address = c.r_[n];
  std::uint32_t values[8];
  for (unsigned i = 0; i < 8; ++i) {
    if (!(list & (1u << i))) continue;
    if (!c.read32(address, values[i])) return;
    address += 4;
  }
  if (!(list & (1u << n))) c.r_[n] = address;
  for (unsigned i = 0; i < 8; ++i)
    if (list & (1u << i)) c.r_[i] = values[i];
  c.next(1 + std::popcount(list));
}

void PUSH_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t list = (op & 0xFF) | ((op & 0x100) << 6);  // bit 8 = LR
  std::uint32_t address = c.r_[13] - 4 * std::popcount(list);
  const std::uint32_t start = address;
  for (unsigned i = 0; i < 15; ++i) {
    if (!(list & (1u << i))) continue;
    if (!c.write32(address, c.r_[i])) return;
    address += 4;
  }
  c.write_sp(start);
  c.next(1 + std::popcount(list));
}

// POP {list, pc}: SP is updated before the PC is written, so an exception return through POP
// unstacks from the final SP.
void POP_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t list = op & 0xFF;
  const bool pc = op & 0x100;
  std::uint32_t address = c.r_[13];
  std::uint32_t values[8];
  for (unsigned i = 0; i < 8; ++i) {
    if (!(list & (1u << i))) continue;
    if (!c.read32(address, values[i])) return;
    address += 4;
  }
  std::uint32_t new_pc = 0;
  if (pc && !c.read32(address, new_pc)) return;
  for (unsigned i = 0; i < 8; ++i)
    if (list & (1u << i)) c.r_[i] = values[i];
  const unsigned count = std::popcount(list) + (pc ? 1 : 0);
  c.write_sp(c.r_[13] + 4 * count);
  if (pc)
    c.bx_write_pc(new_pc, 3 + count);
  else
    c.next(1 + count);
}

}  // namespace sim::exec
