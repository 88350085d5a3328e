// A bare system with hand-placed Thumb code in flash: the tests of the core, its exceptions and its
// system devices build on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cpu/cpu.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/sys/system.hpp"

namespace sim::testing {

// A table case's description as a test name ("adds 0x7FFFFFFF+1" -> adds_0x7FFFFFFF_1): every run
// of characters GoogleTest does not allow in a name becomes one underscore.
inline std::string case_name(std::string_view text) {
  std::string name;
  for (const char ch : text) {
    const bool word =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (word)
      name += ch;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// For INSTANTIATE_TEST_SUITE_P over cases with a `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_name(info.param.name);
  }
};

class CoreTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kCode = 0x0800'0200;
  static constexpr std::uint32_t kStackTop = 0x2000'9000;
  static constexpr std::uint32_t kRam = 0x2000'1000;

  CoreTest() {
    sys_.write32(0x0800'0000, kStackTop);
    sys_.write32(0x0800'0004, kCode | 1);
  }

  // Places halfwords at `at` (flash or SRAM).
  void place(std::uint32_t at, std::initializer_list<std::uint16_t> code) {
    for (const std::uint16_t h : code) {
      sys_.write16(at, h);
      at += 2;
    }
  }
  void place(std::uint32_t at, const std::vector<std::uint16_t>& code) {
    for (const std::uint16_t h : code) {
      sys_.write16(at, h);
      at += 2;
    }
  }
  void vector(unsigned exception, std::uint32_t handler) {
    sys_.write32(0x0800'0000 + 4 * exception, handler | 1);
  }
  // Resets with `code` at kCode.
  void boot(std::initializer_list<std::uint16_t> code) {
    place(kCode, code);
    sys_.reset();
  }

  // Executes one instruction at kCode with the given registers (r0-r7) and flags.
  void exec(std::initializer_list<std::uint16_t> code, std::initializer_list<std::uint32_t> regs,
            std::uint32_t apsr = 0) {
    place(kCode, code);
    sys_.reset();
    unsigned n = 0;
    for (const std::uint32_t r : regs) sys_.set_reg(n++, r);
    sys_.cpu().set_apsr(apsr);
    last_ = sys_.step();
  }

  Cpu& cpu() { return sys_.cpu(); }
  std::uint32_t flags() const { return sys_.xpsr() & 0xF000'0000; }

  System sys_;
  StopReason last_;
};

constexpr std::uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

}  // namespace sim::testing
