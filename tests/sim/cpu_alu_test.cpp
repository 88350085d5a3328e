// Guards the data-processing instructions: results, NZCV and cycles at the edges where real
// implementations go wrong (carry/overflow, shifts by 0, 32 and more, MULS, extends, byte reversal,
// ADD/MOV writing SP and PC, PC-relative alignment).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cpu_fixture.hpp"

namespace sim::testing {
namespace {

struct AluCase {
  const char* name;
  std::uint16_t opcode;
  std::array<std::uint32_t, 3> in;  // r0, r1, r2
  std::uint32_t flags_in;
  std::uint32_t r0;  // expected result (every case writes r0 or leaves it)
  std::uint32_t flags;
};
void PrintTo(const AluCase& c, std::ostream* os) {
  *os << c.name;
}

class CpuAlu : public CoreTest, public ::testing::WithParamInterface<AluCase> {};

TEST_P(CpuAlu, ResultAndFlags) {
  const AluCase& c = GetParam();
  exec({c.opcode}, {c.in[0], c.in[1], c.in[2]}, c.flags_in);
  ASSERT_EQ(last_.kind, StopKind::kStep) << last_.describe();
  EXPECT_EQ(sys_.reg(0), c.r0) << c.name;
  EXPECT_EQ(flags(), c.flags) << c.name;
  EXPECT_EQ(sys_.cycles(), 1u) << c.name;
  EXPECT_EQ(sys_.reg(kPC), kCode + 2) << c.name;
}

// Opcodes: d = r0, n/m from r1 and r2 (see each name).
INSTANTIATE_TEST_SUITE_P(
    Table, CpuAlu,
    ::testing::Values(
        // adds r0, r1, r2 (0x1888)
        AluCase{"adds 0x7FFFFFFF+1", 0x1888, {0, 0x7FFF'FFFF, 1}, 0, 0x8000'0000, kN | kV},
        AluCase{"adds 0x80000000+0x80000000",
                0x1888,
                {0, 0x8000'0000, 0x8000'0000},
                0,
                0,
                kZ | kC | kV},
        AluCase{"adds 0xFFFFFFFF+1", 0x1888, {0, 0xFFFF'FFFF, 1}, 0, 0, kZ | kC},
        // subs r0, r1, r2 (0x1A88)
        AluCase{"subs 0-1", 0x1A88, {0, 0, 1}, 0, 0xFFFF'FFFF, kN},
        AluCase{"subs 5-5", 0x1A88, {0, 5, 5}, 0, 0, kZ | kC},
        AluCase{"subs 0x80000000-1", 0x1A88, {0, 0x8000'0000, 1}, 0, 0x7FFF'FFFF, kC | kV},
        // adds r0, r1, #7 (0x1DC8), subs r0, r1, #1 (0x1E48), adds r0, #255 (0x30FF)
        AluCase{"adds imm3", 0x1DC8, {0, 0xFFFF'FFF9, 0}, 0, 0, kZ | kC},
        AluCase{"subs imm3 from 0", 0x1E48, {0, 0, 0}, kC, 0xFFFF'FFFF, kN},
        AluCase{"adds imm8", 0x30FF, {0x7FFF'FF01, 0, 0}, 0, 0x8000'0000, kN | kV},
        AluCase{"subs imm8", 0x3801, {0x8000'0000, 0, 0}, 0, 0x7FFF'FFFF, kC | kV},
        AluCase{"movs #0 keeps C and V", 0x2000, {5, 0, 0}, kC | kV, 0, kZ | kC | kV},
        AluCase{"cmp r0, #1 with r0 = 0", 0x2801, {0, 0, 0}, 0, 0, kN},
        // adcs r0, r1 (0x4148), sbcs r0, r1 (0x4188)
        AluCase{"adcs carry in", 0x4148, {0xFFFF'FFFF, 0, 0}, kC, 0, kZ | kC},
        AluCase{"adcs overflow", 0x4148, {0x7FFF'FFFF, 0, 0}, kC, 0x8000'0000, kN | kV},
        AluCase{"sbcs borrow in", 0x4188, {5, 3, 0}, 0, 1, kC},
        AluCase{"sbcs no borrow", 0x4188, {5, 3, 0}, kC, 2, kC},
        AluCase{"sbcs 0-0-1", 0x4188, {0, 0, 0}, 0, 0xFFFF'FFFF, kN},
        // rsbs r0, r1, #0 (0x4248)
        AluCase{"rsbs 0", 0x4248, {9, 0, 0}, 0, 0, kZ | kC},
        AluCase{"rsbs 0x80000000", 0x4248, {9, 0x8000'0000, 0}, 0, 0x8000'0000, kN | kV},
        AluCase{"rsbs 1", 0x4248, {9, 1, 0}, 0, 0xFFFF'FFFF, kN},
        // cmp r0, r1 (0x4288), cmn r0, r1 (0x42C8): r0 unchanged
        AluCase{"cmp equal", 0x4288, {7, 7, 0}, 0, 7, kZ | kC},
        AluCase{"cmp signed overflow", 0x4288, {0x8000'0000, 1, 0}, 0, 0x8000'0000, kC | kV},
        AluCase{"cmn to zero", 0x42C8, {1, 0xFFFF'FFFF, 0}, 0, 1, kZ | kC},
        // lsls r0, r1, #imm (0x0048 | imm << 6)
        AluCase{"lsls #1 carries bit 31", 0x0048, {0, 0x8000'0001, 0}, 0, 2, kC},
        AluCase{"lsls #31", 0x07C8, {0, 3, 0}, 0, 0x8000'0000, kN | kC},
        AluCase{"movs r0, r1 (lsls #0) keeps C", 0x0008, {0, 0, 0}, kC | kV, 0, kZ | kC | kV},
        // lsrs/asrs r0, r1, #32 (imm5 = 0) and #1
        AluCase{"lsrs #32", 0x0808, {0, 0x8000'0000, 0}, 0, 0, kZ | kC},
        AluCase{"lsrs #1", 0x0848, {0, 3, 0}, 0, 1, kC},
        AluCase{"asrs #32 negative", 0x1008, {0, 0x8000'0000, 0}, 0, 0xFFFF'FFFF, kN | kC},
        AluCase{"asrs #32 positive", 0x1008, {0, 0x7FFF'FFFF, 0}, kC, 0, kZ},
        AluCase{"asrs #4", 0x1108, {0, 0x8000'0010, 0}, 0, 0xF800'0001, kN},
        // lsls/lsrs/asrs/rors r0, r1 (register amounts from r1's low byte)
        AluCase{"lsls by 0 keeps C", 0x4088, {0x1234, 0, 0}, kC, 0x1234, kC},
        AluCase{"lsls by 32", 0x4088, {0x0000'0001, 32, 0}, 0, 0, kZ | kC},
        AluCase{"lsls by 33", 0x4088, {0xFFFF'FFFF, 33, 0}, kC, 0, kZ},
        AluCase{"lsls by 0x100 is by 0", 0x4088, {5, 0x100, 0}, 0, 5, 0},
        AluCase{"lsrs by 32", 0x40C8, {0x8000'0000, 32, 0}, 0, 0, kZ | kC},
        AluCase{"lsrs by 33", 0x40C8, {0x8000'0000, 33, 0}, kC, 0, kZ},
        AluCase{"asrs by 40", 0x4108, {0x8000'0000, 40, 0}, 0, 0xFFFF'FFFF, kN | kC},
        AluCase{"asrs by 255 positive", 0x4108, {0x4000'0000, 255, 0}, kC, 0, kZ},
        AluCase{"rors by 0 keeps C", 0x41C8, {0x8000'0001, 0, 0}, 0, 0x8000'0001, kN},
        AluCase{"rors by 32", 0x41C8, {0x8000'0001, 32, 0}, 0, 0x8000'0001, kN | kC},
        AluCase{"rors by 36", 0x41C8, {0x13, 36, 0}, 0, 0x3000'0001, 0},
        // logical operations keep C and V
        AluCase{"ands", 0x4008, {0xF0F0, 0x0FF0, 0}, kC | kV, 0x00F0, kC | kV},
        AluCase{"eors to zero", 0x4048, {0xAA, 0xAA, 0}, kC, 0, kZ | kC},
        AluCase{"orrs negative", 0x4308, {0x8000'0000, 1, 0}, kV, 0x8000'0001, kN | kV},
        AluCase{"bics", 0x4388, {0xFF, 0x0F, 0}, 0, 0xF0, 0},
        AluCase{"mvns", 0x43C8, {0, 0, 0}, kC, 0xFFFF'FFFF, kN | kC},
        AluCase{"tst", 0x4208, {0xF0, 0x0F, 0}, kV, 0xF0, kZ | kV},
        // muls r0, r1, r0 (0x4348): C and V unchanged
        AluCase{"muls -1 * -1", 0x4348, {0xFFFF'FFFF, 0xFFFF'FFFF, 0}, kC | kV, 1, kC | kV},
        AluCase{"muls wraps", 0x4348, {0x10000, 0x10000, 0}, 0, 0, kZ},
        AluCase{"muls negative", 0x4348, {0x7FFF'FFFF, 3, 0}, 0, 0x7FFF'FFFD, 0},
        // extends and byte reversal of r1 into r0 (flags untouched)
        AluCase{"sxtb", 0xB248, {0, 0x1234'5680, 0}, kZ, 0xFFFF'FF80, kZ},
        AluCase{"sxth", 0xB208, {0, 0x1234'8000, 0}, 0, 0xFFFF'8000, 0},
        AluCase{"uxtb", 0xB2C8, {0, 0xFFFF'FF7F, 0}, 0, 0x7F, 0},
        AluCase{"uxth", 0xB288, {0, 0xFFFF'1234, 0}, 0, 0x1234, 0},
        AluCase{"rev", 0xBA08, {0, 0x1122'3344, 0}, 0, 0x4433'2211, 0},
        AluCase{"rev16", 0xBA48, {0, 0x1122'3344, 0}, 0, 0x2211'4433, 0},
        AluCase{"revsh negative", 0xBAC8, {0, 0x1234'80FF, 0}, 0, 0xFFFF'FF80, 0},
        AluCase{"revsh positive", 0xBAC8, {0, 0xFFFF'7F01, 0}, 0, 0x0000'017F, 0},
        // high registers: add r0, r1 (0x4408), mov r0, r1 (0x4608): no flags
        AluCase{"add (T2) leaves flags", 0x4408, {0xFFFF'FFFF, 1, 0}, kN, 0, kN},
        AluCase{"mov (T1) leaves flags", 0x4608, {0, 0, 0}, kC, 0, kC}),
    CaseName());

using CpuAluSpecial = CoreTest;

TEST_F(CpuAluSpecial, RorsBy36RotatesByFour) {
  exec({0x41C8}, {0x13, 36});
  EXPECT_EQ(sys_.reg(0), 0x3000'0001u);
  EXPECT_EQ(flags(), 0u);  // bit 31 of the result is 0
}

TEST_F(CpuAluSpecial, MovAndAddWriteSpAlignedAndPcWithoutInterworking) {
  exec({0x4685}, {0x2000'1003});  // mov sp, r0
  EXPECT_EQ(sys_.reg(kSP), 0x2000'1000u);
  exec({0x4485}, {0x13});  // add sp, r0
  EXPECT_EQ(sys_.reg(kSP), kStackTop + 0x10);
  exec({0x4687}, {kCode + 0x21});  // mov pc, r0: bit 0 dropped, stays Thumb
  EXPECT_EQ(sys_.reg(kPC), kCode + 0x20);
  EXPECT_TRUE(cpu().thumb());
  EXPECT_EQ(sys_.cycles(), 2u);
  exec({0x4487}, {0x10});  // add pc, r0: PC reads as the instruction + 4
  EXPECT_EQ(sys_.reg(kPC), kCode + 4 + 0x10);
  EXPECT_EQ(sys_.cycles(), 2u);
  exec({0x4478}, {0x100});  // add r0, pc
  EXPECT_EQ(sys_.reg(0), 0x100 + kCode + 4);
  exec({0x4678}, {});  // mov r0, pc
  EXPECT_EQ(sys_.reg(0), kCode + 4);
  exec({0x4468}, {3});  // add r0, sp, r0
  EXPECT_EQ(sys_.reg(0), kStackTop + 3);
  exec({0xB07F}, {});  // add sp, #508
  EXPECT_EQ(sys_.reg(kSP), kStackTop + 508);
  exec({0xB081}, {});  // sub sp, #4
  EXPECT_EQ(sys_.reg(kSP), kStackTop - 4);
  exec({0xA8FF}, {});  // add r0, sp, #1020
  EXPECT_EQ(sys_.reg(0), kStackTop + 1020);
}

TEST_F(CpuAluSpecial, HighRegisterCompareAndMove) {
  exec({0x4680}, {0x8000'0000});  // mov r8, r0
  EXPECT_EQ(sys_.reg(8), 0x8000'0000u);
  place(kCode, {0x4680, 0x4540});  // mov r8, r0; cmp r0, r8
  sys_.reset();
  sys_.set_reg(0, 5);
  sys_.step();
  sys_.step();
  EXPECT_EQ(flags(), kZ | kC);
}

TEST_F(CpuAluSpecial, PcRelativeAddressesAlignThePc) {
  // At kCode + 2 the PC reads as kCode + 6, aligned down to kCode + 4.
  place(kCode, {0xBF00, 0xA001, 0xBF00, 0xBF00, 0x5678, 0x1234});  // nop; adr r0, #4
  sys_.reset();
  sys_.step();
  sys_.step();
  EXPECT_EQ(sys_.reg(0), kCode + 8);
  place(kCode, {0xBF00, 0x4801, 0xBF00, 0xBF00, 0x5678, 0x1234});  // nop; ldr r0, [pc, #4]
  sys_.reset();
  sys_.step();
  sys_.step();
  EXPECT_EQ(sys_.reg(0), 0x1234'5678u);
  place(kCode, {0x4800, 0xBF00, 0x5678, 0x1234});  // ldr r0, [pc, #0] at an aligned address
  sys_.reset();
  sys_.step();
  EXPECT_EQ(sys_.reg(0), 0x1234'5678u);
}

}  // namespace
}  // namespace sim::testing
