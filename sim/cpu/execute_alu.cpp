// Data-processing instructions: shifts, add/subtract/compare, logical operations, MULS, the special
// data instructions on high registers, extends and byte reversal (ARMv6-M ARM A6.7). All take one
// cycle except those that write the PC (two, plus the flash fetch penalty).
#include "sim/cpu/executors.hpp"

namespace sim::exec {
namespace {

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
inline void write_any(Cpu& c, unsigned d, std::uint32_t value) {
  if (d == 15) {
    c.branch_write_pc(value, 2);
    return;
  }
  if (d == 13)
    c.write_sp(value);
  else
    c.r_[d] = value;
  c.next(1);
}

}  // namespace

// ---- shift (immediate), add, subtract, move, compare ----------------------------------------

void MOVS_reg_T2(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.r_[rm3(op)];
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.next(1);
}

void LSLS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = lsl_c(c.r_[rm3(op)], imm5(op), c.c_);
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.c_ = carry;
  c.next(1);
}

void LSRS_imm_T1(Cpu& c, std::uint32_t op) {
  const unsigned n = imm5(op) ? imm5(op) : 32;
  const auto [result, carry] = lsr_c(c.r_[rm3(op)], n, c.c_);
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.c_ = carry;
  c.next(1);
}

void ASRS_imm_T1(Cpu& c, std::uint32_t op) {
  const unsigned n = imm5(op) ? imm5(op) : 32;
  const auto [result, carry] = asr_c(c.r_[rm3(op)], n, c.c_);
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.c_ = carry;
  c.next(1);
}

void ADDS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rm3(op)], c.r_[rm6(op)], 0);
  c.r_[rd(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void SUBS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rm3(op)], ~c.r_[rm6(op)], 1);
  c.r_[rd(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void ADDS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rm3(op)], rm6(op), 0);
  c.r_[rd(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void SUBS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rm3(op)], ~rm6(op), 1);
  c.r_[rd(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void MOVS_imm_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = op & 0xFF;
  c.r_[r8(op)] = result;
  c.set_nz(result);
  c.next(1);
}

void CMP_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[r8(op)], ~(op & 0xFF), 1);
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void ADDS_imm_T2(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[r8(op)], op & 0xFF, 0);
  c.r_[r8(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void SUBS_imm_T2(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[r8(op)], ~(op & 0xFF), 1);
  c.r_[r8(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

// ---- data processing (register) -------------------------------------------------------------

void ANDS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.r_[rd(op)] & c.r_[rm3(op)];
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.next(1);
}

void EORS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.r_[rd(op)] ^ c.r_[rm3(op)];
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.next(1);
}

void LSLS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = lsl_c(c.r_[rd(op)], c.r_[rm3(op)] & 0xFF, c.c_);
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.c_ = carry;
  c.next(1);
}

void LSRS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = lsr_c(c.r_[rd(op)], c.r_[rm3(op)] & 0xFF, c.c_);
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.c_ = carry;
  c.next(1);
}

void ASRS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = asr_c(c.r_[rd(op)], c.r_[rm3(op)] & 0xFF, c.c_);
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.c_ = carry;
  c.next(1);
}

void ADCS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rd(op)], c.r_[rm3(op)], c.c_);
  c.r_[rd(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void SBCS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rd(op)], ~c.r_[rm3(op)], c.c_);
  c.r_[rd(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void RORS_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry] = ror_c(c.r_[rd(op)], c.r_[rm3(op)] & 0xFF, c.c_);
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.c_ = carry;
  c.next(1);
}

void TST_reg_T1(Cpu& c, std::uint32_t op) {
  c.set_nz(c.r_[rd(op)] & c.r_[rm3(op)]);
  c.next(1);
}

void RSBS_imm_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(~c.r_[rm3(op)], 0, 1);
  c.r_[rd(op)] = result;
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void CMP_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rd(op)], ~c.r_[rm3(op)], 1);
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void CMN_reg_T1(Cpu& c, std::uint32_t op) {
  const auto [result, carry, overflow] = add_with_carry(c.r_[rd(op)], c.r_[rm3(op)], 0);
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void ORRS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.r_[rd(op)] | c.r_[rm3(op)];
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.next(1);
}

// The STM32G0 has the single-cycle multiplier; C and V are unchanged.
void MULS_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.r_[rd(op)] * c.r_[rm3(op)];
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.next(1);
}

void BICS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = c.r_[rd(op)] & ~c.r_[rm3(op)];
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.next(1);
}

void MVNS_reg_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t result = ~c.r_[rm3(op)];
  c.r_[rd(op)] = result;
  c.set_nz(result);
  c.next(1);
}

// ---- special data instructions ----------------------------------------------------------------

void ADD_SPreg_T1(Cpu& c, std::uint32_t op) {
  const unsigned d = ((op >> 4) & 8) | (op & 7);
  write_any(c, d, c.r_[13] + c.read_reg(d));
}

void ADD_SPreg_T2(Cpu& c, std::uint32_t op) {
  write_any(c, 13, c.r_[13] + c.read_reg((op >> 3) & 15));
}

void ADD_reg_T2(Cpu& c, std::uint32_t op) {
  const unsigned d = ((op >> 4) & 8) | (op & 7);
  write_any(c, d, c.read_reg(d) + c.read_reg((op >> 3) & 15));
}

void CMP_reg_T2(Cpu& c, std::uint32_t op) {
  const unsigned n = ((op >> 4) & 8) | (op & 7);
  const auto [result, carry, overflow] =
      add_with_carry(c.read_reg(n), ~c.read_reg((op >> 3) & 15), 1);
  c.set_nzcv(result, carry, overflow);
  c.next(1);
}

void MOV_reg_T1(Cpu& c, std::uint32_t op) {
  const unsigned d = ((op >> 4) & 8) | (op & 7);
  write_any(c, d, c.read_reg((op >> 3) & 15));
}

// ---- PC- and SP-relative addresses ------------------------------------------------------------

void ADR_T1(Cpu& c, std::uint32_t op) {
  c.r_[r8(op)] = ((c.r_[15] + 4) & ~3u) + (op & 0xFF) * 4;
  c.next(1);
}

void ADD_SPimm_T1(Cpu& c, std::uint32_t op) {
  c.r_[r8(op)] = c.r_[13] + (op & 0xFF) * 4;
  c.next(1);
}

void ADD_SPimm_T2(Cpu& c, std::uint32_t op) {
  c.write_sp(c.r_[13] + (op & 0x7F) * 4);
  c.next(1);
}

void SUB_SPimm_T1(Cpu& c, std::uint32_t op) {
  c.write_sp(c.r_[13] - (op & 0x7F) * 4);
  c.next(1);
}

// ---- extends and byte reversal ----------------------------------------------------------------

void SXTH_T1(Cpu& c, std::uint32_t op) {
  c.r_[rd(op)] = sign_extend(c.r_[rm3(op)] & 0xFFFF, 16);
  c.next(1);
}

void SXTB_T1(Cpu& c, std::uint32_t op) {
  c.r_[rd(op)] = sign_extend(c.r_[rm3(op)] & 0xFF, 8);
  c.next(1);
}

void UXTH_T1(Cpu& c, std::uint32_t op) {
  c.r_[rd(op)] = c.r_[rm3(op)] & 0xFFFF;
  c.next(1);
}

void UXTB_T1(Cpu& c, std::uint32_t op) {
  c.r_[rd(op)] = c.r_[rm3(op)] & 0xFF;
  c.next(1);
}

void REV_T1(Cpu& c, std::uint32_t op) {
  c.r_[rd(op)] = __builtin_bswap32(c.r_[rm3(op)]);
  c.next(1);
}

void REV16_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t x = c.r_[rm3(op)];
  c.r_[rd(op)] = ((x & 0x00FF00FF) << 8) | ((x >> 8) & 0x00FF00FF);
  c.next(1);
}

void REVSH_T1(Cpu& c, std::uint32_t op) {
  const std::uint32_t x = c.r_[rm3(op)];
  c.r_[rd(op)] = sign_extend(((x & 0xFF) << 8) | ((x >> 8) & 0xFF), 16);
  c.next(1);
}

}  // namespace sim::exec
