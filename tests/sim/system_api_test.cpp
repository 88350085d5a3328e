// Guards the System API the other tests build on: load and reset, step/run variants and their stop
// reasons, call() with its sentinel return and restored state, debugger memory and registers, time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu_fixture.hpp"

namespace sim::testing {
namespace {

using Api = CoreTest;

// Thumb code used below (addresses relative to kCode).
constexpr std::uint16_t kAddsR0R0R1 = 0x1840;  // adds r0, r0, r1
constexpr std::uint16_t kBxLr = 0x4770;
constexpr std::uint16_t kBSelf = 0xE7FE;  // b .
constexpr std::uint16_t kNop = 0xBF00;
constexpr std::uint16_t kBkpt7 = 0xBE07;

TEST_F(Api, RunsTheToolchainSmokeImageToItsBreakpoint) {
  const std::string path = std::string(NIVARA_FIRMWARE_DIR) + "/tests/toolchain_smoke.elf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "build the firmware preset first";
  sys_.load_elf(path);
  sys_.reset();
  const StopReason r = sys_.run_for(picos_from_ms(1));
  EXPECT_EQ(r.kind, StopKind::kBreakpoint) << r.describe();
  EXPECT_EQ(r.detail, "bkpt #0");
  EXPECT_EQ(sys_.reg(0), 55u);
  EXPECT_EQ(sys_.address_of("smoke_reset") & ~1u, sys_.read32(4) & ~1u);
  EXPECT_THROW(sys_.address_of("no_such_symbol"), std::out_of_range);
}

TEST_F(Api, BreakpointStopsAndResumingStepsOverIt) {
  boot({kNop, kBkpt7, 0x2005 /* movs r0, #5 */, kBkpt7});
  StopReason r = sys_.run_cycles(100);
  EXPECT_EQ(r.kind, StopKind::kBreakpoint);
  EXPECT_EQ(r.pc, kCode + 2);
  EXPECT_EQ(sys_.reg(kPC), kCode + 2);
  EXPECT_EQ(r.describe(), "breakpoint at 0x08000202: bkpt #7");
  r = sys_.run_cycles(100);
  EXPECT_EQ(r.kind, StopKind::kBreakpoint);
  EXPECT_EQ(r.pc, kCode + 6);
  EXPECT_EQ(sys_.reg(0), 5u);
}

TEST_F(Api, StepRunCyclesAndRunTo) {
  boot({kNop, kNop, kNop, kNop, kBSelf});
  StopReason r = sys_.step();
  EXPECT_EQ(r.kind, StopKind::kStep);
  EXPECT_EQ(sys_.reg(kPC), kCode + 2);
  EXPECT_EQ(sys_.cycles(), 1u);
  r = sys_.run_to(kCode + 8, picos_from_ms(1));
  EXPECT_EQ(r.kind, StopKind::kAddress);
  EXPECT_EQ(sys_.reg(kPC), kCode + 8);
  EXPECT_EQ(sys_.cycles(), 4u);
  r = sys_.run_cycles(10);  // b . takes 2 cycles
  EXPECT_EQ(r.kind, StopKind::kCycleLimit);
  EXPECT_EQ(sys_.cycles(), 14u);
  // run_to the address the core is at runs until it comes back to it.
  r = sys_.run_to(kCode + 8, picos_from_ms(1));
  EXPECT_EQ(r.kind, StopKind::kAddress);
  EXPECT_EQ(sys_.cycles(), 16u);
}

TEST_F(Api, TimeFollowsCyclesAtTheCoreClock) {
  boot({kBSelf});
  const StopReason r = sys_.run_for(picos_from_ms(1));
  EXPECT_EQ(r.kind, StopKind::kTimeLimit);
  EXPECT_EQ(sys_.cycles(), 16'000u);  // 16 MHz until a clock model says otherwise
  EXPECT_EQ(sys_.now(), picos_from_ms(1));
  ClockState fast;
  fast.hclk_hz = 64'000'000;
  sys_.clocks().set(fast);
  sys_.run_for(picos_from_ms(1));
  EXPECT_EQ(sys_.cycles(), 16'000u + 64'000u);
  EXPECT_EQ(sys_.now(), picos_from_ms(2));
}

TEST_F(Api, RunUntilChecksThePredicateAfterEveryInstruction) {
  boot({0x3001 /* adds r0, #1 */, 0xE7FD /* b back */});
  const StopReason r = sys_.run_until([&] { return sys_.reg(0) == 3; }, picos_from_ms(1));
  EXPECT_EQ(r.kind, StopKind::kPredicate);
  EXPECT_EQ(sys_.reg(kPC), kCode + 2);
}

TEST_F(Api, CallReturnsR0AndRestoresTheCaller) {
  place(kCode + 0x40, {kAddsR0R0R1, kBxLr});
  boot({kBSelf});
  sys_.set_reg(4, 0x4444);
  sys_.set_reg(0, 0x1234);
  const std::uint32_t sp = sys_.reg(kSP);
  const std::uint32_t args[] = {2, 3};
  EXPECT_EQ(sys_.call(kCode + 0x41, args), 5u);
  EXPECT_EQ(sys_.reg(0), 0x1234u);
  EXPECT_EQ(sys_.reg(4), 0x4444u);
  EXPECT_EQ(sys_.reg(kSP), sp);
  EXPECT_EQ(sys_.reg(kPC), kCode);
}

TEST_F(Api, CallThrowsOnFaultAndTimeoutAndKeepsTheCaller) {
  place(kCode + 0x40, {0x6808 /* ldr r0, [r1] */, kBxLr});
  place(kCode + 0x60, {kBSelf});
  boot({kBSelf});
  const std::uint32_t bad[] = {0, 0x3000'0000};
  try {
    sys_.call(kCode + 0x41, bad);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("bus error on 4-byte read of 0x30000000"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("ldr r0, [r1, #0]"), std::string::npos) << e.what();
  }
  EXPECT_THROW(sys_.call(kCode + 0x61, {}, picos_from_us(10)), std::runtime_error);
  EXPECT_EQ(sys_.reg(kPC), kCode);
  // The core still runs normally afterwards.
  EXPECT_EQ(sys_.run_cycles(4).kind, StopKind::kCycleLimit);
}

TEST_F(Api, InstructionTraceReportsEachInstructionWithItsDisassembly) {
  boot({0x2005 /* movs r0, #5 */, 0x1840, kBkpt7});
  std::vector<std::string> lines;
  sys_.set_instruction_trace([&](std::uint32_t pc, const std::string& text) {
    char line[64];
    std::snprintf(line, sizeof line, "%08x %s", pc, text.c_str());
    lines.push_back(line);
  });
  EXPECT_EQ(sys_.run_cycles(100).kind, StopKind::kBreakpoint);
  EXPECT_EQ(lines, (std::vector<std::string>{"08000200 movs r0, #5", "08000202 adds r0, r0, r1",
                                             "08000204 bkpt #7"}));
  sys_.set_instruction_trace({});
}

TEST_F(Api, DebuggerMemoryAccess) {
  sys_.write32(kRam, 0xA1B2C3D4);
  EXPECT_EQ(sys_.read32(kRam), 0xA1B2C3D4u);
  EXPECT_EQ(sys_.read16(kRam + 2), 0xA1B2u);
  EXPECT_EQ(sys_.read8(kRam + 1), 0xC3u);
  const std::uint8_t bytes[] = {1, 2, 3};
  sys_.write_bytes(kRam + 9, bytes);
  std::uint8_t back[3] = {};
  sys_.read_bytes(kRam + 9, back);
  EXPECT_EQ(back[2], 3);
  // The debugger programs flash; the alias at 0 shows it.
  sys_.write32(0x0800'0100, 0x11223344);
  EXPECT_EQ(sys_.read32(0x100), 0x11223344u);
  EXPECT_THROW(sys_.read32(0x3000'0000), std::out_of_range);
  EXPECT_THROW(sys_.write8(0x6000'0000, 1), std::out_of_range);
}

TEST_F(Api, RegistersAndSpecialRegistersAfterReset) {
  boot({kBSelf});
  EXPECT_EQ(sys_.reg(kSP), kStackTop);
  EXPECT_EQ(sys_.msp(), kStackTop);
  EXPECT_EQ(sys_.reg(kPC), kCode);
  EXPECT_EQ(sys_.reg(kLR), 0xFFFF'FFFFu);
  EXPECT_EQ(sys_.xpsr(), 1u << 24);
  EXPECT_EQ(sys_.primask(), 0u);
  EXPECT_EQ(sys_.control(), 0u);
  sys_.set_reg(kSP, 0x2000'0103);
  EXPECT_EQ(sys_.reg(kSP), 0x2000'0100u);  // SP bits 1:0 are zero
}

TEST_F(Api, StoreToFlashIsIgnoredAndReported) {
  // ldr r1, =0x08000400 (literal at kCode+8); str r0, [r1]; bkpt
  boot({0x4901, 0x6008, kBkpt7, kNop, 0x0400, 0x0800});
  sys_.set_reg(0, 0x55);
  EXPECT_EQ(sys_.run_cycles(100).kind, StopKind::kBreakpoint);
  EXPECT_EQ(sys_.read32(0x0800'0400), 0xFFFF'FFFFu);
  ASSERT_EQ(sys_.diagnostics().messages().size(), 1u);
  EXPECT_EQ(sys_.diagnostics().messages()[0], "store of 4 bytes to flash at 0x08000400 ignored");
}

TEST_F(Api, UnimplementedRegisterIsReportedOnceAndReadsZero) {
  // ldr r1, =0x40005400 (I2C1); ldr r0, [r1]; ldr r0, [r1]; bkpt
  boot({0x4901, 0x6808, 0x6808, kBkpt7, 0x5400, 0x4000});
  sys_.set_reg(0, 0x55);
  EXPECT_EQ(sys_.run_cycles(100).kind, StopKind::kBreakpoint);
  EXPECT_EQ(sys_.reg(0), 0u);
  ASSERT_EQ(sys_.diagnostics().messages().size(), 1u);
  EXPECT_NE(sys_.diagnostics().messages()[0].find("0x40005400 (APB)"), std::string::npos);
}

TEST_F(Api, WfiWithNothingPendingSleepsToTheLimit) {
  boot({0xBF30 /* wfi */, kBSelf});
  const StopReason r = sys_.run_for(picos_from_us(100));
  EXPECT_EQ(r.kind, StopKind::kTimeLimit);
  EXPECT_EQ(sys_.reg(kPC), kCode + 2);
  EXPECT_TRUE(sys_.cpu().sleeping());
  EXPECT_EQ(sys_.cycles(), 1600u);
}

}  // namespace
}  // namespace sim::testing
