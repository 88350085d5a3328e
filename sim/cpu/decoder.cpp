// Builds the flat dispatch table from thumb16.inc and disassembles through the same entries.
#include "sim/cpu/decoder.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "sim/cpu/executors.hpp"
#include "sim/util/hex.hpp"

namespace sim {
namespace {

struct MaskValue {
  std::uint16_t mask = 0;
  std::uint16_t value = 0;
};

MaskValue parse_pattern(std::string_view pattern) {
  if (pattern.size() != 16) throw std::logic_error("thumb16.inc: pattern is not 16 bits");
  MaskValue mv;
  for (unsigned i = 0; i < 16; ++i) {
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << (15 - i));
    if (pattern[i] == '0' || pattern[i] == '1') {
      mv.mask |= bit;
      if (pattern[i] == '1') mv.value |= bit;
    }
  }
  return mv;
}

std::vector<Encoding> build_encodings() {
  std::vector<Encoding> list = {
#define T16(name, pattern, exclusions, format, kind) \
  {#name, pattern, exclusions, format, &exec::execute_one<&exec::name>, 0, 0, false},
#include "sim/cpu/thumb16.inc"
#undef T16
  };
  for (auto& e : list) {
    const MaskValue mv = parse_pattern(e.pattern);
    e.mask = mv.mask;
    e.value = mv.value;
    e.prefix = std::string_view(e.name) == "T32_prefix";
  }
  return list;
}

const std::vector<Encoding>& encodings() {
  static const std::vector<Encoding> list = build_encodings();
  return list;
}

struct Tables {
  std::array<Handler, 65536> handlers;
  std::array<std::int16_t, 65536> index;  // into encodings(), -1 = UNDEFINED
};

const Tables& tables() {
  static const Tables* built = [] {
    auto* t = new Tables;
    const auto& list = encodings();
    for (unsigned hw = 0; hw < 65536; ++hw) {
      t->handlers[hw] = &exec::UNDEFINED;
      t->index[hw] = -1;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].matches(static_cast<std::uint16_t>(hw))) {
          t->handlers[hw] = list[i].handler;
          t->index[hw] = static_cast<std::int16_t>(i);
          break;
        }
      }
    }
    return t;
  }();
  return *built;
}

const char* const kConditions[16] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                     "hi", "ls", "ge", "lt", "gt", "le", "",   ""};

std::string reg_name(unsigned n) {
  static const char* const names[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                        "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
  return names[n & 15];
}

std::string register_list(std::uint32_t op, const char* extra) {
  std::string out;
  for (unsigned i = 0; i < 8; ++i) {
    if (op & (1u << i)) {
      if (!out.empty()) out += ", ";
      out += reg_name(i);
    }
  }
  if ((op & 0x100) && extra) {
    if (!out.empty()) out += ", ";
    out += extra;
  }
  return out;
}

std::string field(std::string_view name, const Encoding& e, std::uint32_t address,
                  std::uint32_t op) {
  const std::uint32_t pc = address + 4;
  if (name == "r0") return reg_name(op & 7);
  if (name == "r3") return reg_name((op >> 3) & 7);
  if (name == "r6") return reg_name((op >> 6) & 7);
  if (name == "r8") return reg_name((op >> 8) & 7);
  if (name == "h0") return reg_name(((op >> 4) & 8) | (op & 7));
  if (name == "h3") return reg_name((op >> 3) & 15);
  if (name == "i3") return std::to_string((op >> 6) & 7);
  if (name == "i5") return std::to_string((op >> 6) & 31);
  if (name == "s5") return std::to_string(((op >> 6) & 31) ? (op >> 6) & 31 : 32);
  if (name == "i5w") return std::to_string(((op >> 6) & 31) * 4);
  if (name == "i5h") return std::to_string(((op >> 6) & 31) * 2);
  if (name == "i8") return std::to_string(op & 0xFF);
  if (name == "i8w") return std::to_string((op & 0xFF) * 4);
  if (name == "i7w") return std::to_string((op & 0x7F) * 4);
  if (name == "hint") return std::to_string((op >> 4) & 15);
  if (name == "lit") return " ; " + hex((pc & ~3u) + (op & 0xFF) * 4);
  if (name == "cond") return kConditions[(op >> 8) & 15];
  if (name == "b8") return hex(pc + exec::sign_extend((op & 0xFF) << 1, 9));
  if (name == "b11") return hex(pc + exec::sign_extend((op & 0x7FF) << 1, 12));
  if (name == "cps") return (op & 0x10) ? "id" : "ie";
  if (name == "wb") return (op & (1u << ((op >> 8) & 7))) ? "" : "!";
  if (name == "list") {
    const std::string_view n(e.name);
    return "{" + register_list(op, n == "PUSH_T1" ? "lr" : n == "POP_T1" ? "pc" : nullptr) + "}";
  }
  return "?";
}

std::string format(const Encoding& e, std::uint32_t address, std::uint32_t op) {
  std::string out;
  const std::string_view f(e.format);
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '{') {
      const std::size_t end = f.find('}', i);
      out += field(f.substr(i + 1, end - i - 1), e, address, op);
      i = end;
    } else {
      out += f[i];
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

std::string disassemble32(std::uint32_t address, std::uint32_t first, std::uint32_t second) {
  char text[64];
  if ((first & 0xF800) == 0xF000 && (second & 0xD000) == 0xD000) {
    const std::uint32_t s = (first >> 10) & 1;
    const std::uint32_t i1 = ~((second >> 13) ^ s) & 1;
    const std::uint32_t i2 = ~((second >> 11) ^ s) & 1;
    const std::uint32_t imm =
        (s << 24) | (i1 << 23) | (i2 << 22) | ((first & 0x3FF) << 12) | ((second & 0x7FF) << 1);
    std::snprintf(text, sizeof text, "bl 0x%08x", address + 4 + exec::sign_extend(imm, 25));
    return text;
  }
  if ((first & 0xFFF0) == 0xF380 && (second & 0xFF00) == 0x8800) {
    std::snprintf(text, sizeof text, "msr %s, %s", special_register(second & 0xFF),
                  reg_name(first & 15).c_str());
    return text;
  }
  if (first == 0xF3EF && (second & 0xF000) == 0x8000) {
    std::snprintf(text, sizeof text, "mrs %s, %s", reg_name((second >> 8) & 15).c_str(),
                  special_register(second & 0xFF));
    return text;
  }
  if (first == 0xF3BF && (second & 0xFF00) == 0x8F00) {
    const unsigned op = (second >> 4) & 15;
    if (op == 4) return "dsb sy";
    if (op == 5) return "dmb sy";
    if (op == 6) return "isb sy";
  }
  if ((first & 0xFFF0) == 0xF7F0 && (second & 0xF000) == 0xA000) {
    std::snprintf(text, sizeof text, "udf.w #%u", ((first & 15) << 12) | (second & 0xFFF));
    return text;
  }
  std::snprintf(text, sizeof text, "undefined 0x%04x%04x", first, second);
  return text;
}

}  // namespace

bool Encoding::matches(std::uint16_t halfword) const {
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

std::span<const Encoding> thumb16_encodings() {
  return encodings();
}

std::vector<const Encoding*> thumb16_matches(std::uint16_t halfword) {
  std::vector<const Encoding*> found;
  for (const auto& e : encodings())
    if (e.matches(halfword)) found.push_back(&e);
  return found;
}

const Encoding* thumb16_decode(std::uint16_t halfword) {
  const int i = tables().index[halfword];
  return i < 0 ? nullptr : &encodings()[static_cast<std::size_t>(i)];
}

const Handler* thumb16_dispatch() {
  return tables().handlers.data();
}

std::string disassemble(std::uint32_t address, std::uint16_t first, std::uint16_t second) {
  const Encoding* e = thumb16_decode(first);
  if (!e) {
    char text[32];
    std::snprintf(text, sizeof text, "undefined 0x%04x", first);
    return text;
  }
  if (e->prefix) return disassemble32(address, first, second);
  return format(*e, address, first);
}

}  // namespace sim
