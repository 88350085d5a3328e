// The Thumb decoder: the encodings of thumb16.inc with their masks, the flat 65,536-entry dispatch
// table built from them, the 32-bit decoder (BL, MSR, MRS, DMB, DSB, ISB, UDF) and the
// disassembler that reads the same table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cpu/cpu.hpp"

namespace sim {

struct Encoding {
  const char* name;
  const char* pattern;
  const char* exclusions;
  const char* format;
  Handler handler;
  std::uint16_t mask;
  std::uint16_t value;
  bool prefix;  // first halfword of a 32-bit instruction
  bool matches(std::uint16_t halfword) const;
};

// Every encoding of thumb16.inc, in list order.
std::span<const Encoding> thumb16_encodings();
// Every encoding that claims `halfword` (exactly one, or none for UNDEFINED, if the list is right).
std::vector<const Encoding*> thumb16_matches(std::uint16_t halfword);
// The encoding the dispatch table uses for `halfword`, or nullptr (UNDEFINED).
const Encoding* thumb16_decode(std::uint16_t halfword);
// The dispatch table: one handler per halfword (UNDEFINED ones fault).
const Handler* thumb16_dispatch();

// True if `first` starts a 32-bit instruction.
constexpr bool is_thumb32_prefix(std::uint16_t first) {
  return (first >> 11) >= 0b11101;
}

// One instruction as text, e.g. "adds r0, r1, #1". `second` is used for 32-bit ones.
std::string disassemble(std::uint32_t address, std::uint16_t first, std::uint16_t second = 0);

}  // namespace sim
