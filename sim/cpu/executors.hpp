// Shared helpers of the instruction executors (execute_*.hpp, included at the end) and one handler
// per encoding of thumb16.inc. Semantics follow the ARMv6-M ARM pseudo-code of each instruction.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "sim/cpu/cpu.hpp"
#include "sim/cpu/operands.hpp"

namespace sim::exec {

// The run loop's blocks contain their handlers: a handler the compiler would leave out of line in
// that one large function costs a call and a return per instruction. The build checks that only
// the rare 32-bit ones (T32_other, MRS, MSR) remain calls (tools/check-inlined).
#define NIVARA_INLINE [[gnu::always_inline]] inline

// Alu and Step handlers return the instruction's cycles (0 after a fault) and leave the PC to the
// caller; Branch handlers return the next PC and their cycles; Jump handlers update the PC and the
// cycle count themselves.
struct Next {
  std::uint32_t pc;
  std::uint32_t cycles;
};
using AluResult = unsigned;
using StepResult = unsigned;
using BranchResult = Next;
using JumpResult = void;
using TrapResult = void;
#define T16(name, pattern, exclusions, format, kind) kind##Result name(Cpu& c, std::uint32_t op);
#include "sim/cpu/thumb16.inc"
#undef T16
void UNDEFINED(Cpu& c, std::uint32_t op);

// Runs one instruction of either kind to completion (the flat Handler table).
template <auto kHandler>
void execute_one(Cpu& c, std::uint32_t op) {
  using Result = decltype(kHandler(c, op));
  if constexpr (std::is_void_v<Result>) {
    kHandler(c, op);
  } else if constexpr (std::is_same_v<Result, Next>) {
    const Next next = kHandler(c, op);
    c.set_pc(next.pc);
    c.charge(next.cycles);
  } else {
    const unsigned cycles = kHandler(c, op);
    if (!c.fault_pending()) c.next(cycles);
  }
}

// 32-bit encodings of thumb32.inc, dispatched by T32_prefix.
#define T32(name, high, low, format) void name(Cpu& c, std::uint32_t first, std::uint32_t second);
#include "sim/cpu/thumb32.inc"
#undef T32

struct AddResult {
  std::uint32_t result;
  std::uint32_t carry;
  std::uint32_t overflow;
};

// AddWithCarry() of the manual. With a constant carry-in (ADDS: 0; SUBS and CMP, x + NOT(y) + 1:
// 1) the host's add/subtract flags give carry and overflow directly.
NIVARA_INLINE AddResult add_with_carry(std::uint32_t x, std::uint32_t y, std::uint32_t carry_in) {
  if (__builtin_constant_p(carry_in) && carry_in == 0) {
    std::uint32_t result;
    std::int32_t signed_result;
    const bool carry = __builtin_add_overflow(x, y, &result);
    const bool overflow = __builtin_add_overflow(static_cast<std::int32_t>(x),
                                                 static_cast<std::int32_t>(y), &signed_result);
    return {result, carry, overflow};
  }
  if (__builtin_constant_p(carry_in) && carry_in == 1) {
    const std::uint32_t subtrahend = ~y;  // x + NOT(b) + 1 = x - b; carry = no borrow
    std::uint32_t result;
    std::int32_t signed_result;
    const bool borrow = __builtin_sub_overflow(x, subtrahend, &result);
    const bool overflow = __builtin_sub_overflow(
        static_cast<std::int32_t>(x), static_cast<std::int32_t>(subtrahend), &signed_result);
    return {result, !borrow, overflow};
  }
  const std::uint64_t unsigned_sum = std::uint64_t{x} + y + carry_in;
  const auto result = static_cast<std::uint32_t>(unsigned_sum);
  return {result, static_cast<std::uint32_t>(unsigned_sum >> 32),
          ((x ^ result) & (y ^ result)) >> 31};
}

struct ShiftResult {
  std::uint32_t result;
  std::uint32_t carry;
};

// Shift_C() for amounts 0..255 (register shifts); immediate shifts pass their decoded amount.
NIVARA_INLINE ShiftResult lsl_c(std::uint32_t x, unsigned n, std::uint32_t carry_in) {
  if (n == 0) return {x, carry_in};
  if (n < 32) return {x << n, (x >> (32 - n)) & 1};
  if (n == 32) return {0, x & 1};
  return {0, 0};
}
NIVARA_INLINE ShiftResult lsr_c(std::uint32_t x, unsigned n, std::uint32_t carry_in) {
  if (n == 0) return {x, carry_in};
  if (n < 32) return {x >> n, (x >> (n - 1)) & 1};
  if (n == 32) return {0, x >> 31};
  return {0, 0};
}
NIVARA_INLINE ShiftResult asr_c(std::uint32_t x, unsigned n, std::uint32_t carry_in) {
  if (n == 0) return {x, carry_in};
  const auto s = static_cast<std::int32_t>(x);
  if (n < 32) return {static_cast<std::uint32_t>(s >> n), (x >> (n - 1)) & 1};
  return {static_cast<std::uint32_t>(s >> 31), x >> 31};
}
NIVARA_INLINE ShiftResult ror_c(std::uint32_t x, unsigned n, std::uint32_t carry_in) {
  if (n == 0) return {x, carry_in};
  const unsigned m = n & 31;
  const std::uint32_t result = m == 0 ? x : (x >> m) | (x << (32 - m));
  return {result, result >> 31};
}

NIVARA_INLINE std::uint32_t sign_extend(std::uint32_t value, unsigned bits) {
  const std::uint32_t m = 1u << (bits - 1);
  return (value ^ m) - m;
}

// BranchWritePC() for Branch handlers: the target with bit 0 cleared, and the cost plus the flash
// penalty of the non-sequential fetch.
NIVARA_INLINE Next branch_to(const Cpu& c, std::uint32_t address, unsigned cycles) {
  return {address & ~1u, cycles + c.fetch_penalty(address)};
}

}  // namespace sim::exec

#include "sim/cpu/execute_alu.hpp"
#include "sim/cpu/execute_branch.hpp"
#include "sim/cpu/execute_memory.hpp"
#include "sim/cpu/execute_system.hpp"
