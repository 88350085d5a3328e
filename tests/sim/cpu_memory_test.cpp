// Guards loads and stores: every size and sign extension, LDM with the base in the list, STM
// write-back, PUSH/POP order, cycle counts, the flash wait-state model, and the faults of bad
// accesses (reported with their cause).
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "cpu_fixture.hpp"

namespace sim::testing {
namespace {

using CpuMemory = CoreTest;

struct LoadCase {
  const char* name;
  std::uint16_t opcode;  // loads into r0 from [r1, ...] (r2 = offset register)
  std::uint32_t offset_register;
  std::uint32_t expected;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class CpuLoads : public CoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CpuLoads, SizesAndExtension) {
  const LoadCase& c = GetParam();
  sys_.write32(kRam, 0x8182'F3F4);
  sys_.write32(kRam + 4, 0x0102'7374);
  exec({c.opcode}, {0xDEAD, kRam, c.offset_register});
  ASSERT_EQ(last_.kind, StopKind::kStep);
  EXPECT_EQ(sys_.reg(0), c.expected) << c.name;
  EXPECT_EQ(sys_.cycles(), 2u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, CpuLoads,
                         ::testing::Values(LoadCase{"ldr [r1, #4]", 0x6848, 0, 0x0102'7374},
                                           LoadCase{"ldrb [r1, #1]", 0x7848, 0, 0xF3},
                                           LoadCase{"ldrh [r1, #2]", 0x8848, 0, 0x8182},
                                           LoadCase{"ldr [r1, r2]", 0x5888, 4, 0x0102'7374},
                                           LoadCase{"ldrb [r1, r2]", 0x5C88, 3, 0x81},
                                           LoadCase{"ldrh [r1, r2]", 0x5A88, 6, 0x0102},
                                           LoadCase{"ldrsb negative", 0x5688, 0, 0xFFFF'FFF4},
                                           LoadCase{"ldrsb positive", 0x5688, 4, 0x74},
                                           LoadCase{"ldrsh negative", 0x5E88, 2, 0xFFFF'8182},
                                           LoadCase{"ldrsh positive", 0x5E88, 4, 0x7374}),
                         CaseName());

TEST_F(CpuMemory, StoresOfEachSize) {
  sys_.write32(kRam, 0);
  sys_.write32(kRam + 4, 0);
  exec({0x6048}, {0x1122'3344, kRam});  // str r0, [r1, #4]
  EXPECT_EQ(sys_.read32(kRam + 4), 0x1122'3344u);
  exec({0x7048}, {0xAB, kRam});  // strb r0, [r1, #1]
  EXPECT_EQ(sys_.read32(kRam), 0x0000'AB00u);
  exec({0x8048}, {0xCDEF, kRam});  // strh r0, [r1, #2]
  EXPECT_EQ(sys_.read32(kRam), 0xCDEF'AB00u);
  exec({0x5488}, {0x5A, kRam, 3});  // strb r0, [r1, r2]
  EXPECT_EQ(sys_.read8(kRam + 3), 0x5Au);
  place(kCode, {0xB082, 0x9001, 0x9901});  // sub sp, #8; str r0, [sp, #4]; ldr r1, [sp, #4]
  sys_.reset();
  sys_.set_reg(0, 0x7777);
  sys_.run_cycles(5);
  EXPECT_EQ(sys_.read32(kStackTop - 4), 0x7777u);
  EXPECT_EQ(sys_.reg(1), 0x7777u);
}

TEST_F(CpuMemory, LdmWithTheBaseInTheListDoesNotWriteBack) {
  sys_.write32(kRam, 11);
  sys_.write32(kRam + 4, 22);
  exec({0xC803}, {kRam});  // ldm r0, {r0, r1}
  EXPECT_EQ(sys_.reg(0), 11u);
  EXPECT_EQ(sys_.reg(1), 22u);
  EXPECT_EQ(sys_.cycles(), 3u);
  exec({0xC806}, {kRam});  // ldm r0!, {r1, r2}
  EXPECT_EQ(sys_.reg(0), kRam + 8);
  EXPECT_EQ(sys_.reg(2), 22u);
}

TEST_F(CpuMemory, StmWritesBackAndStoresInRegisterOrder) {
  exec({0xC00E}, {kRam, 1, 2, 3});  // stm r0!, {r1, r2, r3}
  EXPECT_EQ(sys_.reg(0), kRam + 12);
  EXPECT_EQ(sys_.read32(kRam), 1u);
  EXPECT_EQ(sys_.read32(kRam + 8), 3u);
  EXPECT_EQ(sys_.cycles(), 4u);
  exec({0xC003}, {kRam, 9});  // stm r0!, {r0, r1}: the base is the lowest, its old value stored
  EXPECT_EQ(sys_.read32(kRam), kRam);
  EXPECT_EQ(sys_.reg(0), kRam + 8);
}

TEST_F(CpuMemory, PushAndPopOrderAndCycles) {
  exec({0xB503}, {10, 20});  // push {r0, r1, lr}
  EXPECT_EQ(sys_.reg(kSP), kStackTop - 12);
  EXPECT_EQ(sys_.read32(kStackTop - 12), 10u);
  EXPECT_EQ(sys_.read32(kStackTop - 8), 20u);
  EXPECT_EQ(sys_.read32(kStackTop - 4), 0xFFFF'FFFFu);  // LR after reset
  EXPECT_EQ(sys_.cycles(), 4u);
  place(kCode, {0xB406, 0xBC30});  // push {r1, r2}; pop {r4, r5}
  sys_.reset();
  sys_.set_reg(1, 1);
  sys_.set_reg(2, 2);
  sys_.step();
  sys_.step();
  EXPECT_EQ(sys_.reg(4), 1u);
  EXPECT_EQ(sys_.reg(5), 2u);
  EXPECT_EQ(sys_.reg(kSP), kStackTop);
  EXPECT_EQ(sys_.cycles(), 6u);
}

TEST_F(CpuMemory, PopPcInterworksAndCostsThreePlusN) {
  sys_.write32(kStackTop - 8, 7);
  sys_.write32(kStackTop - 4, (kCode + 0x40) | 1);
  place(kCode, {0xB082, 0xBD01});  // sub sp, #8; pop {r0, pc}
  sys_.reset();
  sys_.step();
  sys_.step();
  EXPECT_EQ(sys_.reg(kPC), kCode + 0x40);
  EXPECT_EQ(sys_.reg(0), 7u);
  EXPECT_TRUE(cpu().thumb());
  EXPECT_EQ(sys_.cycles(), 1u + 3 + 2);
}

TEST_F(CpuMemory, FlashWaitStatesAddToLoadsAndToFetchesTheAcceleratorMisses) {
  ClockState clocks;
  clocks.hclk_hz = 64'000'000;
  clocks.flash_latency = 2;
  // ldr r0, [pc, #0] (flash literal), ldr r1, [r2] (SRAM), b . (a branch inside its own line)
  place(kCode, {0x4800, 0x6811, 0xE7FE, 0xBF00, 0x0001, 0x0000});
  sys_.reset();
  sys_.clocks().set(clocks);
  sys_.set_reg(2, kRam);
  sys_.step();
  EXPECT_EQ(sys_.cycles(), 2u + 2);  // a data load from flash waits
  sys_.step();
  EXPECT_EQ(sys_.cycles(), 4u + 2);
  sys_.step();
  EXPECT_EQ(sys_.cycles(), 6u + 2);  // the line being executed: no wait
  // The same program with the wait states switched off (the zero-wait figures).
  sys_.reset();
  sys_.clocks().set(clocks);
  sys_.cpu().set_wait_states(false);
  sys_.set_reg(2, kRam);
  sys_.run_cycles(6);
  EXPECT_EQ(sys_.reg(kPC), kCode + 4);
  sys_.cpu().set_wait_states(true);
}

// Two lines 16 bytes apart branching to each other: b +12 at kCode, b -20 at kCode + 16. The
// first visit of a line waits; with the cache on the second pass hits, with it off every branch
// waits. A branch into the next line finds it prefetched.
TEST_F(CpuMemory, InstructionCacheAndPrefetchHideTheWaitStates) {
  struct Case {
    bool cache, prefetch;
    std::uint64_t after[4];  // cycles after each of the first four branches
  } cases[] = {
      {true, false, {4, 6, 8, 10}},    // C misses once, then both lines hit
      {false, false, {4, 8, 12, 16}},  // every branch reads the array
  };
  for (const Case& c : cases) {
    place(kCode, {0xE006});
    place(kCode + 16, {0xE7F6});
    sys_.reset();
    ClockState clocks;
    clocks.hclk_hz = 64'000'000;
    clocks.flash_latency = 2;
    clocks.flash_cache = c.cache;
    clocks.flash_prefetch = c.prefetch;
    sys_.clocks().set(clocks);
    for (const std::uint64_t after : c.after) {
      sys_.step();
      EXPECT_EQ(sys_.cycles(), after) << c.cache;
    }
  }
  // b +4 to the next line (kCode + 8): prefetched with PRFTEN, read with LATENCY without.
  for (const bool prefetch : {true, false}) {
    place(kCode, {0xE002});
    sys_.reset();
    ClockState clocks;
    clocks.hclk_hz = 64'000'000;
    clocks.flash_latency = 2;
    clocks.flash_prefetch = prefetch;
    sys_.clocks().set(clocks);
    sys_.step();
    EXPECT_EQ(sys_.cycles(), prefetch ? 2u : 4u);
  }
}

TEST_F(CpuMemory, RunningOffTheEndOfSramOrFlashFaults) {
  boot({0xE7FE});
  for (const std::uint32_t end :
       {Bus::kSramBase + Bus::kSramSize, Bus::kFlashBase + Bus::kFlashSize}) {
    place(end - 4, {0xBF00, 0xBF00});  // nop; nop; then the fetch leaves the region
    try {
      sys_.call(end - 3, {});
      ADD_FAILURE() << "no fault";
    } catch (const std::runtime_error& e) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "instruction fetch from unmapped address 0x%08x",
                    end);
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

struct FaultCase {
  const char* name;
  std::vector<std::uint16_t> code;  // a function; r0 = kRam on entry
  const char* cause;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class CpuAccessFaults : public CoreTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CpuAccessFaults, CallReportsTheCause) {
  const FaultCase& c = GetParam();
  place(kCode + 0x100, c.code);
  boot({0xE7FE});
  const std::uint32_t args[] = {kRam};
  try {
    sys_.call(kCode + 0x101, args);
    ADD_FAILURE() << c.name << ": no fault";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << c.name << ": " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CpuAccessFaults,
    ::testing::Values(
        FaultCase{"unaligned ldr", {0x1C40, 0x6800, 0x4770}, "unaligned 4-byte read of 0x20001001"},
        FaultCase{
            "unaligned strh", {0x1C40, 0x8000, 0x4770}, "unaligned 2-byte write of 0x20001001"},
        FaultCase{"unaligned ldm", {0x1C80, 0xC802, 0x4770}, "unaligned 4-byte read of 0x20001002"},
        FaultCase{"past the end of SRAM",
                  {0x4801, 0x6800, 0x4770, 0xBF00, 0x9000, 0x2000},
                  "bus error on 4-byte read of 0x20009000 (unmapped)"},
        FaultCase{"unmapped store",
                  {0x4901, 0x6008, 0x4770, 0xBF00, 0x0000, 0x6000},
                  "bus error on 4-byte write of 0x60000000 (unmapped)"},
        FaultCase{"byte access to the NVIC",
                  {0x4901, 0x7808, 0x4770, 0xBF00, 0xE100, 0xE000},
                  "bus error on 1-byte read of 0xe000e100 (NVIC)"},
        FaultCase{"undefined", {0xDE00}, "undefined instruction 0xde00"},
        FaultCase{"T = 0", {0x4700}, "EPSR.T = 0"},
        FaultCase{"execute-never",
                  {0x4901, 0x4708, 0xBF00, 0xBF00, 0x0001, 0x4000},
                  "instruction fetch from execute-never address 0x40000000"}),
    CaseName());

}  // namespace
}  // namespace sim::testing
