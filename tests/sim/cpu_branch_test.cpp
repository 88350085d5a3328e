// Guards branches and the system instructions: every condition of B<cond>, branch offsets and
// cycles, BL/BLX link values, BX interworking, MRS/MSR of each special register with the privilege
// rules, CPS, barriers, SEV/WFE.
#include <gtest/gtest.h>

#include "cpu_fixture.hpp"

namespace sim::testing {
namespace {

struct CondCase {
  unsigned cond;
  std::uint32_t flags;
  bool taken;
};

// "ge_NV_taken": the condition, the flags set before the branch, the outcome.
std::string condition_case_name(const ::testing::TestParamInfo<CondCase>& info) {
  static const char* const kNames[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs",
                                       "vc", "hi", "ls", "ge", "lt", "gt", "le"};
  const CondCase& c = info.param;
  std::string flags;
  if (c.flags & kN) flags += 'N';
  if (c.flags & kZ) flags += 'Z';
  if (c.flags & kC) flags += 'C';
  if (c.flags & kV) flags += 'V';
  return std::string(kNames[c.cond]) + "_" + (flags.empty() ? "clear" : flags) +
         (c.taken ? "_taken" : "_not_taken");
}

class CpuConditions : public CoreTest, public ::testing::WithParamInterface<CondCase> {};

TEST_P(CpuConditions, BranchTakenExactlyWhenTheConditionHolds) {
  const CondCase& c = GetParam();
  exec({static_cast<std::uint16_t>(0xD000 | (c.cond << 8) | 0x04)}, {}, c.flags);  // b<c> +8
  EXPECT_EQ(sys_.reg(kPC), c.taken ? kCode + 4 + 8 : kCode + 2) << "cond " << c.cond;
  EXPECT_EQ(sys_.cycles(), c.taken ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CpuConditions,
    ::testing::Values(CondCase{0, kZ, true}, CondCase{0, 0, false}, CondCase{1, 0, true},
                      CondCase{1, kZ, false}, CondCase{2, kC, true}, CondCase{2, 0, false},
                      CondCase{3, 0, true}, CondCase{3, kC, false}, CondCase{4, kN, true},
                      CondCase{4, 0, false}, CondCase{5, 0, true}, CondCase{5, kN, false},
                      CondCase{6, kV, true}, CondCase{6, 0, false}, CondCase{7, 0, true},
                      CondCase{7, kV, false}, CondCase{8, kC, true}, CondCase{8, kC | kZ, false},
                      CondCase{8, 0, false}, CondCase{9, kZ, true}, CondCase{9, 0, true},
                      CondCase{9, kC, false}, CondCase{10, kN | kV, true}, CondCase{10, 0, true},
                      CondCase{10, kN, false}, CondCase{11, kV, true}, CondCase{11, kN | kV, false},
                      CondCase{12, 0, true}, CondCase{12, kZ, false}, CondCase{12, kN, false},
                      CondCase{13, kZ, true}, CondCase{13, kN, true}, CondCase{13, kN | kV, false}),
    condition_case_name);

using CpuBranch = CoreTest;

TEST_F(CpuBranch, OffsetsOfBAndBl) {
  exec({0xE7FE}, {});  // b . (backwards by 4 from PC + 4)
  EXPECT_EQ(sys_.reg(kPC), kCode);
  exec({0xE3FF}, {});  // b +2046
  EXPECT_EQ(sys_.reg(kPC), kCode + 4 + 2046);
  exec({0xE400}, {});  // b -2048
  EXPECT_EQ(sys_.reg(kPC), kCode + 4 - 2048);
  exec({0xD080}, {}, kZ);  // beq -256
  EXPECT_EQ(sys_.reg(kPC), kCode + 4 - 256);
  exec({0xF000, 0xF802}, {});  // bl +4
  EXPECT_EQ(sys_.reg(kPC), kCode + 8);
  EXPECT_EQ(sys_.reg(kLR), (kCode + 4) | 1);
  EXPECT_EQ(sys_.cycles(), 3u);
  exec({0xF7FF, 0xFF00}, {});  // bl -512
  EXPECT_EQ(sys_.reg(kPC), kCode + 4 - 512);
  exec({0xF400, 0xD000}, {});  // bl -16 MB (S = 1, J1 = J2 = 0: I1 = I2 = 0)
  EXPECT_EQ(sys_.reg(kPC), kCode + 4 - 0x100'0000);
}

TEST_F(CpuBranch, BxAndBlxInterwork) {
  exec({0x4708}, {0, kCode + 0x31});  // bx r1
  EXPECT_EQ(sys_.reg(kPC), kCode + 0x30);
  EXPECT_TRUE(cpu().thumb());
  EXPECT_EQ(sys_.cycles(), 2u);
  exec({0x4788}, {0, kCode + 0x41});  // blx r1
  EXPECT_EQ(sys_.reg(kPC), kCode + 0x40);
  EXPECT_EQ(sys_.reg(kLR), (kCode + 2) | 1);
  exec({0x4708}, {0, kCode + 0x30});  // bx to an even address: T = 0, the next fetch faults
  EXPECT_FALSE(cpu().thumb());
  EXPECT_EQ(sys_.reg(kPC), kCode + 0x30);
}

TEST_F(CpuBranch, MrsAndMsrOfEachSpecialRegister) {
  // msr apsr, r0 writes only the flags
  exec({0xF380, 0x8800}, {0xF000'00FF});
  EXPECT_EQ(sys_.xpsr(), 0xF100'0000u);
  EXPECT_EQ(sys_.cycles(), 3u);
  exec({0xF3EF, 0x8003}, {}, kN | kC);    // mrs r0, xpsr
  EXPECT_EQ(sys_.reg(0), kN | kC);        // EPSR reads as zero
  exec({0xF380, 0x8809}, {0x2000'0803});  // msr psp, r0
  EXPECT_EQ(sys_.psp(), 0x2000'0800u);
  exec({0xF3EF, 0x8008}, {});  // mrs r0, msp
  EXPECT_EQ(sys_.reg(0), kStackTop);
  exec({0xF380, 0x8810}, {1});  // msr primask, r0
  EXPECT_EQ(sys_.primask(), 1u);
  exec({0xB672}, {});  // cpsid i
  EXPECT_EQ(sys_.primask(), 1u);
  place(kCode, {0xB672, 0xB662});  // cpsid i; cpsie i
  sys_.reset();
  sys_.run_cycles(2);
  EXPECT_EQ(sys_.primask(), 0u);
}

TEST_F(CpuBranch, ControlSwitchesTheStackAndDropsPrivilege) {
  // msr psp, r0; movs r1, #2; msr control, r1; mrs r2, control; mrs r3, psp
  place(kCode, {0xF380, 0x8809, 0x2102, 0xF381, 0x8814, 0xF3EF, 0x8214, 0xF3EF, 0x8309});
  sys_.reset();
  sys_.set_reg(0, 0x2000'4000);
  for (int i = 0; i < 5; ++i) sys_.step();
  EXPECT_EQ(sys_.reg(kSP), 0x2000'4000u);  // Thread mode now runs on PSP
  EXPECT_EQ(sys_.msp(), kStackTop);
  EXPECT_EQ(sys_.reg(2), 2u);
  EXPECT_EQ(sys_.reg(3), 0x2000'4000u);
  // Unprivileged: MSR PRIMASK, CPS and MSR CONTROL are ignored; MRS MSP reads zero.
  // movs r1, #1; msr control, r1; movs r0, #1; msr primask, r0; cpsid i; mrs r4, msp;
  // movs r1, #0; msr control, r1; mrs r5, control
  place(kCode, {0x2101, 0xF381, 0x8814, 0x2001, 0xF380, 0x8810, 0xB672, 0xF3EF, 0x8408, 0x2100,
                0xF381, 0x8814, 0xF3EF, 0x8514});
  sys_.reset();
  for (int i = 0; i < 9; ++i) sys_.step();
  EXPECT_EQ(sys_.primask(), 0u);
  EXPECT_EQ(sys_.reg(4), 0u);
  EXPECT_EQ(sys_.reg(5), 1u);  // still unprivileged: only an exception handler can go back
  // ...and the System Control Space is out of reach: ldr r1, =ICSR; ldr r0, [r1]
  place(kCode + 0x40, {0x4900, 0x6808, 0xED04, 0xE000});
  sys_.set_reg(kPC, kCode + 0x40);
  sys_.step();
  sys_.step();
  const StopReason r = sys_.step();  // takes HardFault (erased vector: lockup, naming the cause)
  EXPECT_EQ(cpu().hardfault_cause().cause,
            "unprivileged 4-byte read of 0xe000ed04 in the System Control Space")
      << r.describe();
}

TEST_F(CpuBranch, BarriersAndHints) {
  for (const std::uint16_t second : {0x8F5F, 0x8F4F, 0x8F6F}) {  // dmb, dsb, isb
    exec({0xF3BF, second}, {});
    EXPECT_EQ(sys_.reg(kPC), kCode + 4);
    EXPECT_EQ(sys_.cycles(), 3u);
  }
  boot({0xBF40, 0xBF20, 0xBF10, 0xBE01});  // sev; wfe (consumes the event); yield; bkpt
  EXPECT_EQ(sys_.run_cycles(100).kind, StopKind::kBreakpoint);
  EXPECT_FALSE(cpu().sleeping());
  boot({0xBF20, 0xBE01});  // wfe without an event sleeps
  sys_.run_for(picos_from_us(10));
  EXPECT_TRUE(cpu().sleeping());
}

}  // namespace
}  // namespace sim::testing
