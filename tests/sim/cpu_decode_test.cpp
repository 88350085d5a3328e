// Guards the Thumb decoder: every halfword decodes to exactly one ARMv6-M encoding, a 32-bit prefix
// or UNDEFINED, and the dispatch table and disassembler agree with the pattern list.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "sim/cpu/decoder.hpp"

namespace sim {
namespace {

std::string hex16(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

TEST(CpuDecode, EveryHalfwordHasAtMostOneEncoding) {
  std::map<std::string, unsigned> counts;
  unsigned undefined = 0;
  unsigned prefixes = 0;
  for (unsigned hw = 0; hw < 65536; ++hw) {
    const auto found = thumb16_matches(static_cast<std::uint16_t>(hw));
    if (found.size() > 1) {
      std::string names;
      for (const auto* e : found) names += std::string(" ") + e->name;
      ADD_FAILURE() << hex16(hw) << " is claimed by" << names;
      continue;
    }
    const Encoding* decoded = thumb16_decode(static_cast<std::uint16_t>(hw));
    ASSERT_EQ(decoded, found.empty() ? nullptr : found[0]) << hex16(hw);
    if (found.empty()) {
      ++undefined;
      ASSERT_EQ(disassemble(0, static_cast<std::uint16_t>(hw)), "undefined " + hex16(hw));
      continue;
    }
    ASSERT_EQ(thumb16_dispatch()[hw], found[0]->handler) << hex16(hw);
    ASSERT_EQ(is_thumb32_prefix(static_cast<std::uint16_t>(hw)), found[0]->prefix) << hex16(hw);
    if (found[0]->prefix)
      ++prefixes;
    else
      ASSERT_FALSE(disassemble(0, static_cast<std::uint16_t>(hw)).empty()) << hex16(hw);
    ++counts[found[0]->name];
  }
  EXPECT_EQ(prefixes, 3u * 2048);
  // Every encoding of the list is reachable.
  for (const auto& e : thumb16_encodings()) EXPECT_GT(counts[e.name], 0u) << e.name;
  // UNDEFINED: CBZ/CBNZ/IT space and the other ARMv7-M-only encodings, the UNPREDICTABLE forms
  // left undefined, and the empty register lists.
  EXPECT_GT(undefined, 0u);
}

struct Known {
  std::uint16_t halfword;
  const char* name;
  const char* text;
};

class CpuDecodeKnown : public ::testing::TestWithParam<Known> {};

TEST_P(CpuDecodeKnown, DecodesAndDisassembles) {
  const Known& k = GetParam();
  const Encoding* e = thumb16_decode(k.halfword);
  if (!k.name) {
    EXPECT_EQ(e, nullptr) << hex16(k.halfword);
    return;
  }
  ASSERT_NE(e, nullptr) << hex16(k.halfword);
  EXPECT_STREQ(e->name, k.name);
  if (!e->prefix) {
    EXPECT_EQ(disassemble(0x0800'0100, k.halfword), k.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CpuDecodeKnown,
    ::testing::Values(
        Known{0x0008, "MOVS_reg_T2", "movs r0, r1"},
        Known{0x0048, "LSLS_imm_T1", "lsls r0, r1, #1"},
        Known{0x0808, "LSRS_imm_T1", "lsrs r0, r1, #32"},
        Known{0x1888, "ADDS_reg_T1", "adds r0, r1, r2"}, Known{0x4770, "BX_T1", "bx lr"},
        Known{0x4780, "BLX_reg_T1", "blx r0"}, Known{0x47F8, nullptr, ""},  // BLX pc: UNPREDICTABLE
        Known{0x4771, nullptr, ""},                                         // BX with SBZ bits set
        Known{0x4485, "ADD_SPreg_T2", "add sp, r0"},
        Known{0x44ED, "ADD_SPreg_T1", "add sp, sp, sp"},
        Known{0x4468, "ADD_SPreg_T1", "add r0, sp, r0"}, Known{0x4408, "ADD_reg_T2", "add r0, r1"},
        Known{0x44FF, nullptr, ""},  // ADD pc, pc
        Known{0x4288, "CMP_reg_T1", "cmp r0, r1"}, Known{0x4548, "CMP_reg_T2", "cmp r0, r9"},
        Known{0x4508, nullptr, ""},  // CMP (T2) with two low registers
        Known{0x46C0, "MOV_reg_T1", "mov r8, r8"},
        Known{0x4801, "LDR_lit_T1", "ldr r0, [pc, #4] ; 0x08000108"},
        Known{0xA001, "ADR_T1", "add r0, pc, #4 ; 0x08000108"},
        Known{0xB081, "SUB_SPimm_T1", "sub sp, #4"}, Known{0xB510, "PUSH_T1", "push {r4, lr}"},
        Known{0xB400, nullptr, ""}, Known{0xBD10, "POP_T1", "pop {r4, pc}"},
        Known{0xB672, "CPS_T1", "cpsid i"}, Known{0xB662, "CPS_T1", "cpsie i"},
        Known{0xB661, nullptr, ""}, Known{0xBA18, "REV_T1", "rev r0, r3"},
        Known{0xBAC8, "REVSH_T1", "revsh r0, r1"},
        Known{0xBA88, nullptr, ""},  // 1011 1010 10: unallocated
        Known{0xB108, nullptr, ""},  // CBZ: ARMv7-M only
        Known{0xBF08, nullptr, ""},  // IT: ARMv7-M only
        Known{0xBE2A, "BKPT_T1", "bkpt #42"}, Known{0xBF00, "NOP_T1", "nop"},
        Known{0xBF30, "WFI_T1", "wfi"}, Known{0xBF50, "HINT_T1", "nop.hint #5"},
        Known{0xC103, "STM_T1", "stm r1!, {r0, r1}"}, Known{0xC906, "LDM_T1", "ldm r1, {r1, r2}"},
        Known{0xC904, "LDM_T1", "ldm r1!, {r2}"}, Known{0xC800, nullptr, ""},
        Known{0xD0FE, "B_T1", "beq 0x08000100"}, Known{0xDEFF, "UDF_T1", "udf #255"},
        Known{0xDF05, "SVC_T1", "svc #5"}, Known{0xE7FE, "B_T2", "b 0x08000100"},
        Known{0xF000, "T32_prefix", ""}, Known{0xE800, "T32_prefix", ""}),
    [](const ::testing::TestParamInfo<Known>& info) {
      const Known& k = info.param;
      return hex16(k.halfword).substr(2) + "_" + (k.name ? k.name : "undefined");
    });

TEST(CpuDecode, DisassemblesThe32BitInstructions) {
  EXPECT_EQ(disassemble(0x0800'0100, 0xF000, 0xF802), "bl 0x08000108");
  EXPECT_EQ(disassemble(0x0800'0100, 0xF7FF, 0xFFFE), "bl 0x08000100");
  EXPECT_EQ(disassemble(0, 0xF3EF, 0x8008), "mrs r0, msp");
  EXPECT_EQ(disassemble(0, 0xF381, 0x8814), "msr control, r1");
  EXPECT_EQ(disassemble(0, 0xF3BF, 0x8F5F), "dmb sy");
  EXPECT_EQ(disassemble(0, 0xF3BF, 0x8F4F), "dsb sy");
  EXPECT_EQ(disassemble(0, 0xF3BF, 0x8F6F), "isb sy");
  EXPECT_EQ(disassemble(0, 0xF7F0, 0xA000), "udf.w #0");
  EXPECT_EQ(disassemble(0, 0xE800, 0x0000), "undefined 0xe8000000");
}

}  // namespace
}  // namespace sim
