// Branches: B (conditional and not), BX, BLX (register), BL (ARMv6-M ARM A6.7). A taken branch
// costs two cycles (BL three) plus the flash penalty of the non-sequential fetch.
#pragma once

namespace sim::exec {

NIVARA_INLINE Next B_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::B_T1> f{op};
  if (!c.condition_passed(f.get<'c'>())) return {c.pc() + 2, 1};
  return branch_to(c, c.pc() + 4 + sign_extend(f.get<'i'>() << 1, 9), 2);
}

NIVARA_INLINE Next B_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::B_T2> f{op};
  return branch_to(c, c.pc() + 4 + sign_extend(f.get<'i'>() << 1, 12), 2);
}

NIVARA_INLINE void BX_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::BX_T1> f{op};
  c.bx_write_pc(c.read_reg(f.get<'m'>()), 2);
}

NIVARA_INLINE void BLX_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::BLX_reg_T1> f{op};
  const std::uint32_t target = c.reg(f.get<'m'>());
  c.write_reg(14, (c.pc() + 2) | 1);
  c.blx_write_pc(target, 2);
}

// I1 = NOT(J1 EOR S), I2 = NOT(J2 EOR S), imm32 = SignExtend(S:I1:I2:imm10:imm11:'0').
NIVARA_INLINE void BL_T1(Cpu& c, std::uint32_t first, std::uint32_t second) {
  const Fields32<pattern::BL_T1_first, pattern::BL_T1_second> f{first, second};
  const std::uint32_t s = f.get<'S'>();
  const std::uint32_t i1 = ~(f.get<'J'>() ^ s) & 1;
  const std::uint32_t i2 = ~(f.get<'K'>() ^ s) & 1;
  const std::uint32_t imm32 =
      sign_extend((s << 24) | (i1 << 23) | (i2 << 22) | (f.get<'i'>() << 1), 25);
  const std::uint32_t next = c.pc() + 4;
  c.write_reg(14, next | 1);
  c.branch_write_pc(next + imm32, 3);
}

}  // namespace sim::exec
