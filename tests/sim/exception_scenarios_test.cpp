// Guards the exception model with the assembly scenarios of tests/images/cpu: entry frame and the
// EXC_RETURN values, tail-chaining, priorities and ties, PRIMASK, SVC and its escalation, each
// HardFault cause, lockup, WFI and SysTick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/cpu/cpu.hpp"
#include "sim/sys/system.hpp"

namespace sim {
namespace {

class Scenario : public ::testing::Test {
 protected:
  void boot(const std::string& name) {
    const std::string path = std::string(NIVARA_FIRMWARE_DIR) + "/tests/cpu/" + name + ".elf";
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " missing: build the firmware preset";
    sys_.load_elf(path);
    sys_.reset();
  }
  StopReason run() { return sys_.run_for(picos_from_ms(10)); }
  std::vector<std::uint32_t> log() {
    const std::uint32_t count = sys_.read32(sys_.address_of("log_count"));
    std::vector<std::uint32_t> words;
    const std::uint32_t base = sys_.address_of("log_words");
    for (std::uint32_t i = 0; i < count && i < 128; ++i) words.push_back(sys_.read32(base + 4 * i));
    return words;
  }
  std::uint32_t at(const char* symbol) { return sys_.address_of(symbol) & ~1u; }

  System sys_;
};

using Log = std::vector<std::uint32_t>;

TEST_F(Scenario, EntryFrameAndEachExcReturn) {
  ASSERT_NO_FATAL_FAILURE(boot("exc_frame"));
  // Phase 1: the frame as PendSV sees it, with the 4 bytes of alignment padding recorded.
  ASSERT_EQ(sys_.run_to(at("phase1_return"), picos_from_ms(1)).kind, StopKind::kAddress);
  const std::uint32_t frame = 0x2000'8FD8;
  const std::uint32_t expected[8] = {
      0xA0, 0xA1, 0xA2, 0xA3, 0xAC, 0x0800'BEEF, at("phase1_return"), 0x8100'0200};
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(sys_.read32(frame + 4 * i), expected[i]) << "word " << i;
  EXPECT_EQ(sys_.reg(kSP), 0x2000'8FFCu);
  EXPECT_EQ(sys_.reg(0), 0xA0u);
  EXPECT_EQ(sys_.xpsr() >> 28, 0x8u);  // flags restored

  const StopReason r = run();
  ASSERT_EQ(r.kind, StopKind::kBreakpoint) << r.describe();
  EXPECT_EQ(log(), (Log{0xFFFF'FFF9, frame, 14, 0x2000'8FFC,                    // MSP, Thread
                        0xFFFF'FFFD, 0x2000'7FE0, 0x2000'8FFC, 0x2000'8000, 2,  // PSP, Thread
                        0xFFFF'FFF9, frame, 14, 0xFFFF'FFF1, 11, 0x5A5A'0003,   // nested
                        0x2000'8FFC}));
  EXPECT_EQ(sys_.xpsr() & 0x3F, 0u);
}

TEST_F(Scenario, TailChainPriorityTiesAndPreemption) {
  ASSERT_NO_FATAL_FAILURE(boot("exc_priority"));
  const StopReason r = run();
  ASSERT_EQ(r.kind, StopKind::kBreakpoint) << r.describe();
  EXPECT_EQ(log(), (Log{0xA1, 15, 14, 0xA2,  // masked, then SysTick and PendSV tail-chained
                        19, 0xB3, 17, 21,    // ties to the lower number, no same-level preemption
                        18, 20, 0xB2,        // a more urgent IRQ preempts
                        22, 0xB6, 23}));     // an equal one waits
}

TEST_F(Scenario, TailChainingKeepsTheFrameAndCostsLessThanAReturnAndEntry) {
  ASSERT_NO_FATAL_FAILURE(boot("exc_priority"));
  // Stop inside PendSV (which tail-chains after SysTick): SP is still the handler's frame.
  const std::uint32_t pendsv = at("PendSV_Handler");
  ASSERT_EQ(sys_.run_to(at("SysTick_Handler"), picos_from_ms(1)).kind, StopKind::kAddress);
  const std::uint32_t sp_in_systick = sys_.reg(kSP);
  const std::uint64_t before = sys_.cycles();
  ASSERT_EQ(sys_.run_to(pendsv, picos_from_ms(1)).kind, StopKind::kAddress);
  EXPECT_EQ(sys_.reg(kSP), sp_in_systick);
  EXPECT_EQ(sys_.reg(kLR), 0xFFFF'FFF9u);
  EXPECT_EQ(sys_.xpsr() & 0x3F, 14u);
  // SysTick's body (push, log, pop) plus the tail-chain: no unstacking and restacking.
  EXPECT_LT(sys_.cycles() - before, 60u);
}

TEST_F(Scenario, SvcAndItsEscalationToHardFault) {
  ASSERT_NO_FATAL_FAILURE(boot("exc_svc"));
  const StopReason r = run();
  ASSERT_EQ(r.kind, StopKind::kBreakpoint) << r.describe();
  EXPECT_EQ(log(), (Log{0x12, 11, 0x34, 11,                // taken
                        0xF3, 3, at("svc_masked") + 2,     // PRIMASK set
                        0xF3, 3, at("svc_in_pendsv") + 2,  // same priority as the caller
                        0xE0}));
}

TEST_F(Scenario, EachFaultTakesHardFaultWithTheFaultingAddressStacked) {
  ASSERT_NO_FATAL_FAILURE(boot("exc_faults"));
  const StopReason r = run();
  ASSERT_EQ(r.kind, StopKind::kBreakpoint) << r.describe();
  const Log words = log();
  struct Expect {
    const char* what;
    std::uint32_t pc;
    std::uint32_t t;
    std::uint32_t ipsr;
  };
  const Expect expected[] = {
      {"unaligned LDR", at("fault1"), 1, 0},
      {"store to unmapped", at("fault2"), 1, 0},
      {"UDF", at("fault3"), 1, 0},
      {"UDF.W", at("fault4"), 1, 0},
      {"T = 0", at("target_even"), 0, 0},
      {"execute-never", 0x4000'0000, 1, 0},
      {"unmapped fetch", 0x3000'0000, 1, 0},
      {"unaligned STRH", at("fault8"), 1, 0},
      {"bad EXC_RETURN", at("fault9"), 1, 14},
  };
  ASSERT_EQ(words.size(), 2 * std::size(expected) + 1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(words[2 * i], expected[i].pc) << expected[i].what;
    EXPECT_EQ((words[2 * i + 1] >> 24) & 1, expected[i].t) << expected[i].what;
    EXPECT_EQ(words[2 * i + 1] & 0x3F, expected[i].ipsr) << expected[i].what;
  }
  EXPECT_EQ(words.back(), 0xD0u);
}

TEST_F(Scenario, FaultInHardFaultLocksUp) {
  ASSERT_NO_FATAL_FAILURE(boot("exc_lockup"));
  StopReason r = run();
  ASSERT_EQ(r.kind, StopKind::kLockup) << r.describe();
  EXPECT_EQ(r.pc, at("double_fault"));
  EXPECT_NE(r.detail.find("bus error on 4-byte read of 0x60000000"), std::string::npos) << r.detail;
  EXPECT_NE(r.detail.find("after undefined instruction 0xde02"), std::string::npos) << r.detail;
  EXPECT_EQ(r.describe().rfind("lockup at ", 0), 0u);
  EXPECT_EQ(log(), (Log{0xF3}));
  // A locked-up core stays locked until reset.
  EXPECT_EQ(run().kind, StopKind::kLockup);
  sys_.reset();
  EXPECT_EQ(sys_.reg(kPC), at("Reset_Handler"));
}

TEST_F(Scenario, WfiSleepsUntilSysTickAndPrimaskOnlyDelaysTheHandler) {
  ASSERT_NO_FATAL_FAILURE(boot("exc_wfi"));
  ASSERT_EQ(sys_.run_to(at("after_ticks"), picos_from_ms(1)).kind, StopKind::kAddress);
  // Five ticks of 1000 cycles from the enable; the core slept through nearly all of them.
  EXPECT_GE(sys_.cycles(), 5000u);
  EXPECT_LT(sys_.cycles(), 5000u + 120);
  EXPECT_LT(sys_.instructions(), 200u);
  const StopReason r = run();
  ASSERT_EQ(r.kind, StopKind::kBreakpoint) << r.describe();
  EXPECT_EQ(log(), (Log{0x0001'0000, 0, 0xC1, 16}));  // COUNTFLAG set, then cleared by the read
}

}  // namespace
}  // namespace sim
