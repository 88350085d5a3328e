// The Thumb decoder: the encodings of thumb16.inc with their masks, the flat 65,536-entry dispatch
// table built from them at compile time, the 32-bit decoder (BL, MSR, MRS, DMB, DSB, ISB, UDF) and
// the disassembler that reads the same table.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cpu/cpu.hpp"

namespace sim {

// The bits a pattern fixes ('0' or '1') and their values.
struct MaskValue {
  std::uint16_t mask = 0;
  std::uint16_t value = 0;
};

constexpr MaskValue parse_pattern(std::string_view pattern) {
  if (pattern.size() != 16) throw std::logic_error("thumb16.inc: pattern is not 16 bits");
  MaskValue mv;
  for (unsigned i = 0; i < 16; ++i) {
    const auto bit = static_cast<std::uint16_t>(1u << (15 - i));
    if (pattern[i] == '0' || pattern[i] == '1') {
      mv.mask |= bit;
      if (pattern[i] == '1') mv.value |= bit;
    }
  }
  return mv;
}

struct Encoding {
  const char* name;
  const char* pattern;
  const char* exclusions;
  const char* format;
  Handler handler;
  std::uint16_t mask;
  std::uint16_t value;
  bool prefix;  // first halfword of a 32-bit instruction

  constexpr bool matches(std::uint16_t halfword) const {
    if ((halfword & mask) != value) return false;
    std::string_view rest(exclusions);
    while (!rest.empty()) {
      const std::size_t bar = rest.find('|');
      const MaskValue mv = parse_pattern(rest.substr(0, bar));
      if ((halfword & mv.mask) == mv.value) return false;
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return true;
  }
};

// Every encoding of thumb16.inc, in list order.
std::span<const Encoding> thumb16_encodings();
// Every encoding that claims `halfword` (exactly one, or none for UNDEFINED, if the list is right).
std::vector<const Encoding*> thumb16_matches(std::uint16_t halfword);
// The encoding the dispatch table uses for `halfword`, or nullptr (UNDEFINED).
const Encoding* thumb16_decode(std::uint16_t halfword);
// The same as a byte per halfword, built by the compiler: the encoding's position in
// thumb16_encodings() + 1, or kUndefinedIndex (0) for UNDEFINED.
inline constexpr std::uint8_t kUndefinedIndex = 0;
const std::uint8_t* thumb16_index();
// The dispatch table: one handler per halfword (UNDEFINED ones fault).
const Handler* thumb16_dispatch();

// True if `first` starts a 32-bit instruction.
constexpr bool is_thumb32_prefix(std::uint16_t first) {
  return (first >> 11) >= 0b11101;
}

// One instruction as text, e.g. "adds r0, r1, #1". `second` is used for 32-bit ones.
std::string disassemble(std::uint32_t address, std::uint16_t first, std::uint16_t second = 0);

}  // namespace sim
