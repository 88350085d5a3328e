// Data-processing instructions: shifts, add/subtract/compare, logical operations, MULS, the special
// data instructions on high registers, extends and byte reversal (ARMv6-M ARM A6.7). All take one
// cycle except those that write the PC (two, plus the flash fetch penalty).
#pragma once

namespace sim::exec {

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
  const Fields<pattern::MOVS_reg_T2> f{op};
  const std::uint32_t result = c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

inline unsigned LSLS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSLS_imm_T1> f{op};
  const auto [result, carry] = lsl_c(c.reg(f.get<'m'>()), f.get<'i'>(), c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned LSRS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSRS_imm_T1> f{op};
  const unsigned n = f.get<'i'>() ? f.get<'i'>() : 32;
  const auto [result, carry] = lsr_c(c.reg(f.get<'m'>()), n, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ASRS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ASRS_imm_T1> f{op};
  const unsigned n = f.get<'i'>() ? f.get<'i'>() : 32;
  const auto [result, carry] = asr_c(c.reg(f.get<'m'>()), n, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ADDS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADDS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), c.reg(f.get<'m'>()), 0);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SUBS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUBS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), ~c.reg(f.get<'m'>()), 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned ADDS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADDS_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'n'>()), f.get<'i'>(), 0);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SUBS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUBS_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'n'>()), ~f.get<'i'>(), 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned MOVS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MOVS_imm_T1> f{op};
  const std::uint32_t result = f.get<'i'>();
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

inline unsigned CMP_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMP_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'n'>()), ~f.get<'i'>(), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned ADDS_imm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADDS_imm_T2> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'d'>()), f.get<'i'>(), 0);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SUBS_imm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUBS_imm_T2> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'d'>()), ~f.get<'i'>(), 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

// ---- data processing (register) -------------------------------------------------------------

inline unsigned ANDS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ANDS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) & c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

inline unsigned EORS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::EORS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) ^ c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

inline unsigned LSLS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSLS_reg_T1> f{op};
  const auto [result, carry] = lsl_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned LSRS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSRS_reg_T1> f{op};
  const auto [result, carry] = lsr_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ASRS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ASRS_reg_T1> f{op};
  const auto [result, carry] = asr_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned ADCS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADCS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()), c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned SBCS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SBCS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'d'>()), ~c.reg(f.get<'m'>()), c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned RORS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::RORS_reg_T1> f{op};
  const auto [result, carry] = ror_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

inline unsigned TST_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::TST_reg_T1> f{op};
  c.set_nz(c.reg(f.get<'n'>()) & c.reg(f.get<'m'>()));
  return 1;
}

inline unsigned RSBS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::RSBS_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(~c.reg(f.get<'n'>()), 0, 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned CMP_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMP_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), ~c.reg(f.get<'m'>()), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned CMN_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMN_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), c.reg(f.get<'m'>()), 0);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline unsigned ORRS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ORRS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) | c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

// The STM32G0 has the single-cycle multiplier; C and V are unchanged.
inline unsigned MULS_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MULS_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) * c.reg(f.get<'n'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

inline unsigned BICS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::BICS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) & ~c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

inline unsigned MVNS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MVNS_reg_T1> f{op};
  const std::uint32_t result = ~c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

// ---- special data instructions ----------------------------------------------------------------

inline Next ADD_SPreg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPreg_T1> f{op};
  const unsigned d = f.get<'d'>();
  return write_any(c, d, c.sp() + c.read_reg(d));
}

inline unsigned ADD_SPreg_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPreg_T2> f{op};
  c.write_sp(c.sp() + c.read_reg(f.get<'m'>()));
  return 1;
}

inline Next ADD_reg_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_reg_T2> f{op};
  const unsigned d = f.get<'d'>();
  return write_any(c, d, c.read_reg(d) + c.read_reg(f.get<'m'>()));
}

inline unsigned CMP_reg_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMP_reg_T2> f{op};
  const unsigned n = f.get<'n'>();
  const auto [result, carry, overflow] =
      add_with_carry(c.read_reg(n), ~c.read_reg(f.get<'m'>()), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

inline Next MOV_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MOV_reg_T1> f{op};
  const unsigned d = f.get<'d'>();
  return write_any(c, d, c.read_reg(f.get<'m'>()));
}

// ---- PC- and SP-relative addresses ------------------------------------------------------------

inline unsigned ADR_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADR_T1> f{op};
  c.write_reg(f.get<'d'>(), ((c.pc() + 4) & ~3u) + f.get<'i'>() * 4);
  return 1;
}

inline unsigned ADD_SPimm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPimm_T1> f{op};
  c.write_reg(f.get<'d'>(), c.sp() + f.get<'i'>() * 4);
  return 1;
}

inline unsigned ADD_SPimm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPimm_T2> f{op};
  c.write_sp(c.sp() + f.get<'i'>() * 4);
  return 1;
}

inline unsigned SUB_SPimm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUB_SPimm_T1> f{op};
  c.write_sp(c.sp() - f.get<'i'>() * 4);
  return 1;
}

// ---- extends and byte reversal ----------------------------------------------------------------

inline unsigned SXTH_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SXTH_T1> f{op};
  c.write_reg(f.get<'d'>(), sign_extend(c.reg(f.get<'m'>()) & 0xFFFF, 16));
  return 1;
}

inline unsigned SXTB_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SXTB_T1> f{op};
  c.write_reg(f.get<'d'>(), sign_extend(c.reg(f.get<'m'>()) & 0xFF, 8));
  return 1;
}

inline unsigned UXTH_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::UXTH_T1> f{op};
  c.write_reg(f.get<'d'>(), c.reg(f.get<'m'>()) & 0xFFFF);
  return 1;
}

inline unsigned UXTB_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::UXTB_T1> f{op};
  c.write_reg(f.get<'d'>(), c.reg(f.get<'m'>()) & 0xFF);
  return 1;
}

inline unsigned REV_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::REV_T1> f{op};
  c.write_reg(f.get<'d'>(), __builtin_bswap32(c.reg(f.get<'m'>())));
  return 1;
}

inline unsigned REV16_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::REV16_T1> f{op};
  const std::uint32_t x = c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), ((x & 0x00FF00FF) << 8) | ((x >> 8) & 0x00FF00FF));
  return 1;
}

inline unsigned REVSH_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::REVSH_T1> f{op};
  const std::uint32_t x = c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), sign_extend(((x & 0xFF) << 8) | ((x >> 8) & 0xFF), 16));
  return 1;
}

}  // namespace sim::exec
