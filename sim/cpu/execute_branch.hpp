// Branches: B (conditional and not), BX, BLX (register), BL (ARMv6-M ARM A6.7). A taken branch
// costs two cycles (BL three) plus the flash penalty of the non-sequential fetch.
#pragma once

namespace sim::exec {

inline Next B_T1(Cpu& c, std::uint32_t op) {
  if (!c.condition_passed((op >> 8) & 15)) return {c.pc() + 2, 1};
  return branch_to(c, c.pc() + 4 + sign_extend((op & 0xFF) << 1, 9), 2);
}

inline Next B_T2(Cpu& c, std::uint32_t op) {
  return branch_to(c, c.pc() + 4 + sign_extend((op & 0x7FF) << 1, 12), 2);
}

inline void BX_T1(Cpu& c, std::uint32_t op) {
  c.bx_write_pc(c.read_reg((op >> 3) & 15), 2);
}

inline void BLX_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t target = c.reg((op >> 3) & 15);
  c.write_reg(14, (c.pc() + 2) | 1);
  c.blx_write_pc(target, 2);
}

inline void BL_T1(Cpu& c, std::uint32_t first, std::uint32_t second) {
  const std::uint32_t s = (first >> 10) & 1;
  const std::uint32_t i1 = ~((second >> 13) ^ s) & 1;
  const std::uint32_t i2 = ~((second >> 11) ^ s) & 1;
  const std::uint32_t imm32 = sign_extend(
      (s << 24) | (i1 << 23) | (i2 << 22) | ((first & 0x3FF) << 12) | ((second & 0x7FF) << 1), 25);
  const std::uint32_t next = c.pc() + 4;
  c.write_reg(14, next | 1);
  c.branch_write_pc(next + imm32, 3);
}

}  // namespace sim::exec
