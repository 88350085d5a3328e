// Data-processing instructions: shifts, add/subtract/compare, logical operations, MULS, the special
// data instructions on high registers, extends and byte reversal (ARMv6-M ARM A6.7). All take one
// cycle except those that write the PC (two, plus the flash fetch penalty).
#pragma once

namespace sim::exec {

// Writes a result of ADD/MOV (register) to any register: PC through ALUWritePC (a branch without
// interworking), SP with bits 1:0 cleared.
NIVARA_INLINE Next write_any(Cpu& c, unsigned d, std::uint32_t value) {
  if (d == 15) return branch_to(c, value, 2);
  if (d == 13)
    c.write_sp(value);
  else
    c.write_reg(d, value);
  return {c.pc() + 2, 1};
}

// ---- shift (immediate), add, subtract, move, compare ----------------------------------------

NIVARA_INLINE unsigned MOVS_reg_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MOVS_reg_T2> f{op};
  const std::uint32_t result = c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

NIVARA_INLINE unsigned LSLS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSLS_imm_T1> f{op};
  const auto [result, carry] = lsl_c(c.reg(f.get<'m'>()), f.get<'i'>(), c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

NIVARA_INLINE unsigned LSRS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSRS_imm_T1> f{op};
  const unsigned n = f.get<'i'>() ? f.get<'i'>() : 32;
  const auto [result, carry] = lsr_c(c.reg(f.get<'m'>()), n, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

NIVARA_INLINE unsigned ASRS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ASRS_imm_T1> f{op};
  const unsigned n = f.get<'i'>() ? f.get<'i'>() : 32;
  const auto [result, carry] = asr_c(c.reg(f.get<'m'>()), n, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

NIVARA_INLINE unsigned ADDS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADDS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), c.reg(f.get<'m'>()), 0);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned SUBS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUBS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), ~c.reg(f.get<'m'>()), 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned ADDS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADDS_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'n'>()), f.get<'i'>(), 0);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned SUBS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUBS_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'n'>()), ~f.get<'i'>(), 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned MOVS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MOVS_imm_T1> f{op};
  const std::uint32_t result = f.get<'i'>();
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

NIVARA_INLINE unsigned CMP_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMP_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'n'>()), ~f.get<'i'>(), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned ADDS_imm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADDS_imm_T2> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'d'>()), f.get<'i'>(), 0);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned SUBS_imm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUBS_imm_T2> f{op};
  const auto [result, carry, overflow] = add_with_carry(c.reg(f.get<'d'>()), ~f.get<'i'>(), 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

// ---- data processing (register) -------------------------------------------------------------

NIVARA_INLINE unsigned ANDS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ANDS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) & c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

NIVARA_INLINE unsigned EORS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::EORS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) ^ c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

NIVARA_INLINE unsigned LSLS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSLS_reg_T1> f{op};
  const auto [result, carry] = lsl_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

NIVARA_INLINE unsigned LSRS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::LSRS_reg_T1> f{op};
  const auto [result, carry] = lsr_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

NIVARA_INLINE unsigned ASRS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ASRS_reg_T1> f{op};
  const auto [result, carry] = asr_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

NIVARA_INLINE unsigned ADCS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADCS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()), c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned SBCS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SBCS_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'d'>()), ~c.reg(f.get<'m'>()), c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned RORS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::RORS_reg_T1> f{op};
  const auto [result, carry] = ror_c(c.reg(f.get<'d'>()), c.reg(f.get<'m'>()) & 0xFF, c.carry());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  c.set_carry(carry);
  return 1;
}

NIVARA_INLINE unsigned TST_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::TST_reg_T1> f{op};
  c.set_nz(c.reg(f.get<'n'>()) & c.reg(f.get<'m'>()));
  return 1;
}

NIVARA_INLINE unsigned RSBS_imm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::RSBS_imm_T1> f{op};
  const auto [result, carry, overflow] = add_with_carry(~c.reg(f.get<'n'>()), 0, 1);
  c.write_reg(f.get<'d'>(), result);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned CMP_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMP_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), ~c.reg(f.get<'m'>()), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned CMN_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMN_reg_T1> f{op};
  const auto [result, carry, overflow] =
      add_with_carry(c.reg(f.get<'n'>()), c.reg(f.get<'m'>()), 0);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE unsigned ORRS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ORRS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) | c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

// The STM32G0 has the single-cycle multiplier; C and V are unchanged.
NIVARA_INLINE unsigned MULS_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MULS_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) * c.reg(f.get<'n'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

NIVARA_INLINE unsigned BICS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::BICS_reg_T1> f{op};
  const std::uint32_t result = c.reg(f.get<'d'>()) & ~c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

NIVARA_INLINE unsigned MVNS_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MVNS_reg_T1> f{op};
  const std::uint32_t result = ~c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), result);
  c.set_nz(result);
  return 1;
}

// ---- special data instructions ----------------------------------------------------------------

NIVARA_INLINE Next ADD_SPreg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPreg_T1> f{op};
  const unsigned d = f.get<'d'>();
  return write_any(c, d, c.sp() + c.read_reg(d));
}

NIVARA_INLINE unsigned ADD_SPreg_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPreg_T2> f{op};
  c.write_sp(c.sp() + c.read_reg(f.get<'m'>()));
  return 1;
}

NIVARA_INLINE Next ADD_reg_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_reg_T2> f{op};
  const unsigned d = f.get<'d'>();
  return write_any(c, d, c.read_reg(d) + c.read_reg(f.get<'m'>()));
}

NIVARA_INLINE unsigned CMP_reg_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::CMP_reg_T2> f{op};
  const unsigned n = f.get<'n'>();
  const auto [result, carry, overflow] =
      add_with_carry(c.read_reg(n), ~c.read_reg(f.get<'m'>()), 1);
  c.set_nzcv(result, carry, overflow);
  return 1;
}

NIVARA_INLINE Next MOV_reg_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::MOV_reg_T1> f{op};
  const unsigned d = f.get<'d'>();
  return write_any(c, d, c.read_reg(f.get<'m'>()));
}

// ---- PC- and SP-relative addresses ------------------------------------------------------------

NIVARA_INLINE unsigned ADR_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADR_T1> f{op};
  c.write_reg(f.get<'d'>(), ((c.pc() + 4) & ~3u) + f.get<'i'>() * 4);
  return 1;
}

NIVARA_INLINE unsigned ADD_SPimm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPimm_T1> f{op};
  c.write_reg(f.get<'d'>(), c.sp() + f.get<'i'>() * 4);
  return 1;
}

NIVARA_INLINE unsigned ADD_SPimm_T2(Cpu& c, std::uint32_t op) {
  const Fields<pattern::ADD_SPimm_T2> f{op};
  c.write_sp(c.sp() + f.get<'i'>() * 4);
  return 1;
}

NIVARA_INLINE unsigned SUB_SPimm_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SUB_SPimm_T1> f{op};
  c.write_sp(c.sp() - f.get<'i'>() * 4);
  return 1;
}

// ---- extends and byte reversal ----------------------------------------------------------------

NIVARA_INLINE unsigned SXTH_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SXTH_T1> f{op};
  c.write_reg(f.get<'d'>(), sign_extend(c.reg(f.get<'m'>()) & 0xFFFF, 16));
  return 1;
}

NIVARA_INLINE unsigned SXTB_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::SXTB_T1> f{op};
  c.write_reg(f.get<'d'>(), sign_extend(c.reg(f.get<'m'>()) & 0xFF, 8));
  return 1;
}

NIVARA_INLINE unsigned UXTH_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::UXTH_T1> f{op};
  c.write_reg(f.get<'d'>(), c.reg(f.get<'m'>()) & 0xFFFF);
  return 1;
}

NIVARA_INLINE unsigned UXTB_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::UXTB_T1> f{op};
  c.write_reg(f.get<'d'>(), c.reg(f.get<'m'>()) & 0xFF);
  return 1;
}

NIVARA_INLINE unsigned REV_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::REV_T1> f{op};
  c.write_reg(f.get<'d'>(), __builtin_bswap32(c.reg(f.get<'m'>())));
  return 1;
}

NIVARA_INLINE unsigned REV16_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::REV16_T1> f{op};
  const std::uint32_t x = c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), ((x & 0x00FF00FF) << 8) | ((x >> 8) & 0x00FF00FF));
  return 1;
}

NIVARA_INLINE unsigned REVSH_T1(Cpu& c, std::uint32_t op) {
  const Fields<pattern::REVSH_T1> f{op};
  const std::uint32_t x = c.reg(f.get<'m'>());
  c.write_reg(f.get<'d'>(), sign_extend(((x & 0xFF) << 8) | ((x >> 8) & 0xFF), 16));
  return 1;
}

}  // namespace sim::exec
