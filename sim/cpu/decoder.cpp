// Builds the flat dispatch table from thumb16.inc and disassembles through the same entries.
#include "sim/cpu/decoder.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "sim/cpu/executors.hpp"
#include "sim/cpu/operands.hpp"
#include "sim/util/hex.hpp"

namespace sim {
namespace {

#define T16(name, pattern, exclusions, format, kind) \
  Encoding{#name,                                    \
           pattern,                                  \
           exclusions,                               \
           format,                                   \
           &exec::execute_one<&exec::name>,          \
           parse_pattern(pattern).mask,              \
           parse_pattern(pattern).value,             \
           std::string_view(#name) == "T32_prefix"},
constexpr Encoding kEncodings[] = {
#include "sim/cpu/thumb16.inc"
};
#undef T16
static_assert(std::size(kEncodings) < 255);

// The exclusions of an encoding as masks, parsed once for the table below.
struct Exclusions {
  MaskValue list[3];
  unsigned count = 0;
};

constexpr Exclusions parse_exclusions(std::string_view text) {
  Exclusions x;
  while (!text.empty()) {
    const std::size_t bar = text.find('|');
    if (x.count == std::size(x.list)) throw std::logic_error("thumb16.inc: too many exclusions");
    x.list[x.count++] = parse_pattern(text.substr(0, bar));
    text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
  }
  return x;
}

// The first encoding of the list that claims each halfword, as its position + 1 (0: UNDEFINED).
// Encodings are laid down from the last to the first, each over the halfwords its pattern leaves
// free, so an earlier one wins; the compiler does it once, within clang's default evaluation
// budget too (clang-tidy reads this file).
constexpr std::array<std::uint8_t, 65536> build_index() {
  std::array<std::uint8_t, 65536> index{};
  for (std::size_t i = std::size(kEncodings); i-- > 0;) {
    const Encoding& e = kEncodings[i];
    const Exclusions x = parse_exclusions(e.exclusions);
    const auto free = static_cast<std::uint16_t>(~e.mask);
    for (std::uint16_t bits = free;; bits = (bits - 1) & free) {
      const auto halfword = static_cast<std::uint16_t>(e.value | bits);
      bool excluded = false;
      for (unsigned k = 0; k < x.count; ++k)
        excluded = excluded || (halfword & x.list[k].mask) == x.list[k].value;
      if (!excluded) index[halfword] = static_cast<std::uint8_t>(i + 1);
      if (bits == 0) break;
    }
  }
  return index;
}
constexpr std::array<std::uint8_t, 65536> kIndex = build_index();

const char* const kConditions[16] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                     "hi", "ls", "ge", "lt", "gt", "le", "",   ""};

std::string reg_name(unsigned n) {
  static const char* const kNames[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                         "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
  return kNames[n & 15];
}

std::string register_list(std::uint32_t registers, const char* extra) {
  std::string out;
  for (unsigned i = 0; i < 8; ++i) {
    if (registers & (1u << i)) {
      if (!out.empty()) out += ", ";
      out += reg_name(i);
    }
  }
  if (extra) {
    if (!out.empty()) out += ", ";
    out += extra;
  }
  return out;
}

// One {placeholder} of a disassembly text. The operands come from the pattern's fields: {Rx} is
// the register in field x, {x} the value of field x and {x*4} that value scaled; the rest are
// operands the manual derives from fields (an immediate shift, a branch target, a register list).
std::string field(std::string_view name, std::string_view pattern, std::string_view encoding,
                  std::uint32_t address, std::uint32_t op) {
  const auto value = [&](char letter) { return field_value(pattern, letter, op); };
  const std::uint32_t pc = address + 4;
  if (name.size() == 2 && name[0] == 'R') return reg_name(value(name[1]));
  if (name.size() == 1) return std::to_string(value(name[0]));
  if (name.size() == 3 && name[1] == '*') return std::to_string(value(name[0]) * (name[2] - '0'));
  if (name == "shift") return std::to_string(value('i') ? value('i') : 32);  // DecodeImmShift
  if (name == "lit") return " ; " + hex((pc & ~3u) + value('i') * 4);
  if (name == "cond") return kConditions[value('c')];
  if (name == "label") {
    const unsigned bits = field_layout(pattern, 'i').width + 1;
    return hex(pc + exec::sign_extend(value('i') << 1, bits));
  }
  if (name == "cps") return value('i') ? "id" : "ie";
  if (name == "wb") return (value('r') & (1u << value('n'))) ? "" : "!";
  if (name == "list") {
    const bool lr = encoding == "PUSH_T1" && value('M');
    const bool pc_too = encoding == "POP_T1" && value('P');
    return "{" + register_list(value('r'), lr ? "lr" : pc_too ? "pc" : nullptr) + "}";
  }
  return "?";
}

// `text` with each {placeholder} replaced through `operand`.
template <class Operand>
std::string format(std::string_view text, Operand operand) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      const std::size_t end = text.find('}', i);
      out += operand(text.substr(i + 1, end - i - 1));
      i = end;
    } else {
      out += text[i];
    }
  }
  return out;
}

const char* special_register(unsigned sysm) {
  switch (sysm) {
    case 0:
      return "apsr";
    case 1:
      return "iapsr";
    case 2:
      return "eapsr";
    case 3:
      return "xpsr";
    case 5:
      return "ipsr";
    case 6:
      return "epsr";
    case 7:
      return "iepsr";
    case 8:
      return "msp";
    case 9:
      return "psp";
    case 16:
      return "primask";
    case 20:
      return "control";
    default:
      return "?";
  }
}

struct Encoding32 {
  const char* name;
  const char* first;
  const char* second;
  const char* format;
  MaskValue first_bits;
  MaskValue second_bits;
};

const std::vector<Encoding32>& encodings32() {
  static const std::vector<Encoding32> kList = [] {
    std::vector<Encoding32> built = {
#define T32(name, high, low, format) {#name, high, low, format, {}, {}},
#include "sim/cpu/thumb32.inc"
#undef T32
    };
    for (auto& e : built) {
      e.first_bits = parse_pattern(e.first);
      e.second_bits = parse_pattern(e.second);
    }
    return built;
  }();
  return kList;
}

std::string disassemble32(std::uint32_t address, std::uint32_t first, std::uint32_t second) {
  for (const Encoding32& e : encodings32()) {
    if ((first & e.first_bits.mask) != e.first_bits.value ||
        (second & e.second_bits.mask) != e.second_bits.value)
      continue;
    const auto value = [&](char letter) {
      const FieldLayout low = field_layout(e.second, letter);
      return (field_value(e.first, letter, first) << low.width) | extract(low, second);
    };
    return format(e.format, [&](std::string_view name) -> std::string {
      if (name == "Rd") return reg_name(value('d'));
      if (name == "Rn") return reg_name(value('n'));
      if (name == "i") return std::to_string(value('i'));
      if (name == "sysm") return special_register(value('s'));
      if (name == "bl") {
        // I1 = NOT(J1 EOR S), I2 = NOT(J2 EOR S); imm32 = SignExtend(S:I1:I2:imm10:imm11:'0').
        const std::uint32_t s = value('S');
        const std::uint32_t i1 = ~(value('J') ^ s) & 1, i2 = ~(value('K') ^ s) & 1;
        const std::uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | (value('i') << 1);
        return hex(address + 4 + exec::sign_extend(imm, 25));
      }
      return "?";
    });
  }
  char text[32];
  std::snprintf(text, sizeof text, "undefined 0x%04x%04x", first, second);
  return text;
}

}  // namespace

std::span<const Encoding> thumb16_encodings() {
  return kEncodings;
}

std::vector<const Encoding*> thumb16_matches(std::uint16_t halfword) {
  std::vector<const Encoding*> found;
  for (const auto& e : kEncodings)
    if (e.matches(halfword)) found.push_back(&e);
  return found;
}

const Encoding* thumb16_decode(std::uint16_t halfword) {
  const std::uint8_t i = kIndex[halfword];
  return i == kUndefinedIndex ? nullptr : &kEncodings[i - 1];
}

const std::uint8_t* thumb16_index() {
  return kIndex.data();
}

const Handler* thumb16_dispatch() {
  static const std::array<Handler, 65536>* const kHandlers = [] {
    auto* handlers = new std::array<Handler, 65536>;
    for (unsigned hw = 0; hw < 65536; ++hw)
      (*handlers)[hw] =
          kIndex[hw] == kUndefinedIndex ? &exec::UNDEFINED : kEncodings[kIndex[hw] - 1].handler;
    return handlers;
  }();
  return kHandlers->data();
}

std::string disassemble(std::uint32_t address, std::uint16_t first, std::uint16_t second) {
  const Encoding* e = thumb16_decode(first);
  if (!e) {
    char text[32];
    std::snprintf(text, sizeof text, "undefined 0x%04x", first);
    return text;
  }
  if (e->prefix) return disassemble32(address, first, second);
  return format(e->format, [&](std::string_view name) {
    return field(name, e->pattern, e->name, address, first);
  });
}

}  // namespace sim
