// Data-processing instructions: shifts, add/subtract/compare, logical operations, MULS, the special
// data instructions on high registers, extends and byte reversal (ARMv6-M ARM A6.7). All take one
// cycle except those that write the PC (two, plus the flash fetch penalty).
#pragma once

namespace sim::exec {
inline unsigned rd(std::uint32_t op) {
  return op & 7;
}
inline unsigned rm3(std::uint32_t op) {
  return (op >> 3) & 7;
}
inline unsigned rm6(std::uint32_t op) {
  return (op >> 6) & 7;
}
inline unsigned r8(std::uint32_t op) {
  return (op >> 8) & 7;
}
inline unsigned imm5(std::uint32_t op) {
  return (op >> 6) & 31;
}

// Writes a result of ADD/MOV (register) to any register: PC through ALUWritePC (a branch without
// interworking), SP with bits 1:0 cleared.
inline Next write_any(Cpu& c, unsigned d, std::uint32_t value) {
  if (d == 15) return branch_to(c, value, 2);
  if (d == 13)
    c.write_sp(value);
  else
    c.write_reg(d, value);
  return {c.pc() + 2, 1};
}

// ---- shift (immediate), add, subtract, move, compare ----------------------------------------

inline unsigned MOVS_reg_T2(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.reg(rm3(op));
  c.write_reg(rd(op), result);
  c.set_nz(result);
  return 1;
}

inline unsigned LSLS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = lsl_c(c.reg(rm3(op)), imm5(op), c.carry());
  c.write_reg(rd(op), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned LSRS_imm_T1(Cpu& c, std::uint32_t op) {
  const unsigned n = imm5(op) ? imm5(op) : 32;
  const auto [result, carry] = lsr_c(c.reg(rm3(op)), n, c.carry());
  c.write_reg(rd(op), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ASRS_imm_T1(Cpu& c, std::uint32_t op) {
  const unsigned n = imm5(op) ? imm5(op) : 32;
  const auto [result, carry] = asr_c(c.reg(rm3(op)), n, c.carry());
  c.write_reg(rd(op), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ADDS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rm3(op)), c.reg(rm6(op)), 0);
  c.write_reg(rd(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SUBS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rm3(op)), ~c.reg(rm6(op)), 1);
  c.write_reg(rd(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned ADDS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rm3(op)), rm6(op), 0);
  c.write_reg(rd(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SUBS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rm3(op)), ~rm6(op), 1);
  c.write_reg(rd(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned MOVS_imm_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = op & 0xFF;
  c.write_reg(r8(op), result);
  c.set_nz(result);
  return 1;
}

inline unsigned CMP_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(r8(op)), ~(op & 0xFF), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned ADDS_imm_T2(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(r8(op)), op & 0xFF, 0);
  c.write_reg(r8(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SUBS_imm_T2(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(r8(op)), ~(op & 0xFF), 1);
  c.write_reg(r8(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

// ---- data processing (register) -------------------------------------------------------------

inline unsigned ANDS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.reg(rd(op)) & c.reg(rm3(op));
  c.write_reg(rd(op), result);
  c.set_nz(result);
  return 1;
}

inline unsigned EORS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.reg(rd(op)) ^ c.reg(rm3(op));
  c.write_reg(rd(op), result);
  c.set_nz(result);
  return 1;
}

inline unsigned LSLS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = lsl_c(c.reg(rd(op)), c.reg(rm3(op)) & 0xFF, c.carry());
  c.write_reg(rd(op), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned LSRS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = lsr_c(c.reg(rd(op)), c.reg(rm3(op)) & 0xFF, c.carry());
  c.write_reg(rd(op), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ASRS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = asr_c(c.reg(rd(op)), c.reg(rm3(op)) & 0xFF, c.carry());
  c.write_reg(rd(op), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ADCS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rd(op)), c.reg(rm3(op)), c.carry());
  c.write_reg(rd(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SBCS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rd(op)), ~c.reg(rm3(op)), c.carry());
  c.write_reg(rd(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned RORS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = ror_c(c.reg(rd(op)), c.reg(rm3(op)) & 0xFF, c.carry());
  c.write_reg(rd(op), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned TST_reg_T1(Cpu& c, std::uint32_t op) {
  c.set_nz(c.reg(rd(op)) & c.reg(rm3(op)));
  return 1;
}

inline unsigned RSBS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(~c.reg(rm3(op)), 0, 1);
  c.write_reg(rd(op), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned CMP_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rd(op)), ~c.reg(rm3(op)), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned CMN_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.reg(rd(op)), c.reg(rm3(op)), 0);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned ORRS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.reg(rd(op)) | c.reg(rm3(op));
  c.write_reg(rd(op), result);
  c.set_nz(result);
  return 1;
}

// The STM32G0 has the single-cycle multiplier; C and V are unchanged.
inline unsigned MULS_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.reg(rd(op)) * c.reg(rm3(op));
  c.write_reg(rd(op), result);
  c.set_nz(result);
  return 1;
}

inline unsigned BICS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.reg(rd(op)) & ~c.reg(rm3(op));
  c.write_reg(rd(op), result);
  c.set_nz(result);
  return 1;
}

inline unsigned MVNS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = ~c.reg(rm3(op));
  c.write_reg(rd(op), result);
  c.set_nz(result);
  return 1;
}

// ---- special data instructions ----------------------------------------------------------------

inline Next ADD_SPreg_T1(Cpu& c, std::uint32_t op) {
  const unsigned d = ((op >> 4) & 8) | (op & 7);
  return write_any(c, d, c.sp() + c.read_reg(d));
}

inline unsigned ADD_SPreg_T2(Cpu& c, std::uint32_t op) {
  c.write_sp(c.sp() + c.read_reg((op >> 3) & 15));
  return 1;
}

inline Next ADD_reg_T2(Cpu& c, std::uint32_t op) {
  const unsigned d = ((op >> 4) & 8) | (op & 7);
  return write_any(c, d, c.read_reg(d) + c.read_reg((op >> 3) & 15));
}

inline unsigned CMP_reg_T2(Cpu& c, std::uint32_t op) {
  const unsigned n = ((op >> 4) & 8) | (op & 7);
  const auto [result, carry, overflow] =
      add_with_carry(c.read_reg(n), ~c.read_reg((op >> 3) & 15), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline Next MOV_reg_T1(Cpu& c, std::uint32_t op) {
  const unsigned d = ((op >> 4) & 8) | (op & 7);
  return write_any(c, d, c.read_reg((op >> 3) & 15));
}

// ---- PC- and SP-relative addresses ------------------------------------------------------------

inline unsigned ADR_T1(Cpu& c, std::uint32_t op) {
  c.write_reg(r8(op), ((c.pc() + 4) & ~3u) + (op & 0xFF) * 4);
  return 1;
}

inline unsigned ADD_SPimm_T1(Cpu& c, std::uint32_t op) {
  c.write_reg(r8(op), c.sp() + (op & 0xFF) * 4);
  return 1;
}

inline unsigned ADD_SPimm_T2(Cpu& c, std::uint32_t op) {
  c.write_sp(c.sp() + (op & 0x7F) * 4);
  return 1;
}

inline unsigned SUB_SPimm_T1(Cpu& c, std::uint32_t op) {
  c.write_sp(c.sp() - (op & 0x7F) * 4);
  return 1;
}

// ---- extends and byte reversal ----------------------------------------------------------------

inline unsigned SXTH_T1(Cpu& c, std::uint32_t op) {
  c.write_reg(rd(op), sign_extend(c.reg(rm3(op)) & 0xFFFF, 16));
  return 1;
}

inline unsigned SXTB_T1(Cpu& c, std::uint32_t op) {
  c.write_reg(rd(op), sign_extend(c.reg(rm3(op)) & 0xFF, 8));
  return 1;
}

inline unsigned UXTH_T1(Cpu& c, std::uint32_t op) {
  c.write_reg(rd(op), c.reg(rm3(op)) & 0xFFFF);
  return 1;
}

inline unsigned UXTB_T1(Cpu& c, std::uint32_t op) {
  c.write_reg(rd(op), c.reg(rm3(op)) & 0xFF);
  return 1;
}

inline unsigned REV_T1(Cpu& c, std::uint32_t op) {
  c.write_reg(rd(op), __builtin_bswap32(c.reg(rm3(op))));
  return 1;
}

inline unsigned REV16_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t x = c.reg(rm3(op));
  c.write_reg(rd(op), ((x & 0x00FF00FF) << 8) | ((x >> 8) & 0x00FF00FF));
  return 1;
}

inline unsigned REVSH_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t x = c.reg(rm3(op));
  c.write_reg(rd(op), sign_extend(((x & 0xFF) << 8) | ((x >> 8) & 0xFF), 16));
  return 1;
}

}  // namespace sim::exec
