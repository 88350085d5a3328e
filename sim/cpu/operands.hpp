// Operand fields of the Thumb encodings, named where the encoding lists name them: in a pattern of
// thumb16.inc or thumb32.inc every letter is a field, and a letter that appears in several places
// is those bits concatenated from bit 15 down (ADD (register) T2 "01000100dmmmmddd": d = D:Rdn).
// The executors extract fields at compile time (Fields), the disassembler at run time
// (field_value); both read the layout the same function computes from the pattern.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

struct FieldRun {
  unsigned shift = 0;  // position of the run's lowest bit in the halfword
  unsigned width = 0;
};

struct FieldLayout {
  FieldRun runs[4] = {};
  unsigned count = 0;
  unsigned width = 0;
};

constexpr FieldLayout field_layout(std::string_view pattern, char letter) {
  FieldLayout layout;
  const auto size = static_cast<unsigned>(pattern.size());
  for (unsigned i = 0; i < size;) {
    if (pattern[i] != letter) {
      ++i;
      continue;
    }
    unsigned end = i;
    while (end < size && pattern[end] == letter) ++end;
    if (layout.count < 4) layout.runs[layout.count++] = {size - end, end - i};
    layout.width += end - i;
    i = end;
  }
  return layout;
}

constexpr std::uint32_t extract(const FieldLayout& layout, std::uint32_t halfword) {
  std::uint32_t value = 0;
  for (unsigned k = 0; k < layout.count; ++k) {
    const FieldRun& run = layout.runs[k];
    value = (value << run.width) | ((halfword >> run.shift) & ((1u << run.width) - 1));
  }
  return value;
}

// Field `letter` of `halfword` under `pattern`, at run time (disassembly).
constexpr std::uint32_t field_value(std::string_view pattern, char letter, std::uint32_t halfword) {
  return extract(field_layout(pattern, letter), halfword);
}

// The fields of one 16-bit encoding, for its executor: Fields<pattern::ADDS_reg_T1> f{op};
// f.get<'m'>() is Rm. A letter the pattern does not have fails to compile.
template <const char* kPattern>
struct Fields {
  std::uint32_t op;
  template <char kLetter>
  std::uint32_t get() const {
    constexpr FieldLayout kLayout = field_layout(kPattern, kLetter);
    static_assert(kLayout.count > 0, "the encoding's pattern has no such field");
    if constexpr (kLayout.count == 1)
      return (op >> kLayout.runs[0].shift) & ((1u << kLayout.runs[0].width) - 1);
    else
      return extract(kLayout, op);
  }
};

// The fields of one 32-bit encoding: a letter in both halves is the first half's bits followed
// by the second's (BL T1: imm10:imm11).
template <const char* kFirst, const char* kSecond>
struct Fields32 {
  std::uint32_t first;
  std::uint32_t second;
  template <char kLetter>
  std::uint32_t get() const {
    constexpr FieldLayout kHigh = field_layout(kFirst, kLetter);
    constexpr FieldLayout kLow = field_layout(kSecond, kLetter);
    static_assert(kHigh.count + kLow.count > 0, "the encoding's patterns have no such field");
    return (extract(kHigh, first) << kLow.width) | extract(kLow, second);
  }
};

// Patterns by encoding name, as template arguments for Fields.
namespace pattern {
#define T16(name, pattern, exclusions, format, kind) inline constexpr char name[] = pattern;
#include "sim/cpu/thumb16.inc"
#undef T16
#define T32(name, high, low, format)           \
  inline constexpr char name##_first[] = high; \
  inline constexpr char name##_second[] = low;
#include "sim/cpu/thumb32.inc"
#undef T32
}  // namespace pattern

}  // namespace sim
