// Guards the system devices on the bus: NVIC registers and level-sensitive inputs, the SCB
// registers (CPUID, ICSR, VTOR, AIRCR reset request, CCR, SHPR masking), and SysTick counting at
// the core clock through the event queue (CVR from time, COUNTFLAG, RELOAD 0, clock changes).
#include <gtest/gtest.h>

#include "cpu_fixture.hpp"

namespace sim::testing {
namespace {

constexpr std::uint32_t kIser = 0xE000'E100, kIcer = 0xE000'E180, kIspr = 0xE000'E200,
                        kIcpr = 0xE000'E280, kIpr0 = 0xE000'E400;
constexpr std::uint32_t kCpuid = 0xE000'ED00, kIcsr = 0xE000'ED04, kVtor = 0xE000'ED08,
                        kAircr = 0xE000'ED0C, kCcr = 0xE000'ED14, kShpr2 = 0xE000'ED1C,
                        kShpr3 = 0xE000'ED20;
constexpr std::uint32_t kCsr = 0xE000'E010, kRvr = 0xE000'E014, kCvr = 0xE000'E018,
                        kCalib = 0xE000'E01C;

class Devices : public CoreTest {
 protected:
  // Thread mode spinning with PRIMASK set, so pending exceptions stay pending.
  void SetUp() override {
    boot({0xB672, 0xE7FE});  // cpsid i; b .
    sys_.step();
  }
  void spin(std::uint64_t cycles) { sys_.run_cycles(cycles); }
};

TEST_F(Devices, NvicEnablePendingAndPriorityRegisters) {
  sys_.write32(kIser, 0x8000'0011);
  EXPECT_EQ(sys_.read32(kIser), 0x8000'0011u);
  sys_.write32(kIcer, 0x1);
  EXPECT_EQ(sys_.read32(kIcer), 0x8000'0010u);
  sys_.write32(kIspr, 0x30);
  EXPECT_EQ(sys_.read32(kIspr), 0x30u);
  EXPECT_EQ((sys_.read32(kIcsr) >> 12) & 0x1FF, 16u + 4);  // IRQ4: enabled and pending
  EXPECT_TRUE(sys_.read32(kIcsr) & (1u << 22));            // ISRPENDING
  sys_.write32(kIcpr, 0x10);
  EXPECT_EQ(sys_.read32(kIcpr), 0x20u);
  EXPECT_EQ((sys_.read32(kIcsr) >> 12) & 0x1FF, 0u);  // IRQ5 pends but is disabled
  sys_.write32(kIpr0 + 4, 0xFFFF'FFFF);
  EXPECT_EQ(sys_.read32(kIpr0 + 4), 0xC0C0'C0C0u);  // two implemented bits per byte
  sys_.write32(kIpr0, 0x1234'5678);
  EXPECT_EQ(sys_.read32(kIpr0), 0x0000'4040u);
}

TEST_F(Devices, LevelSensitiveInputsLatchAndRepend) {
  sys_.irqs().set_irq_level(3, true);
  EXPECT_EQ(sys_.read32(kIspr), 0x8u);
  sys_.write32(kIcpr, 0x8);  // the line is still high: stays pending
  EXPECT_EQ(sys_.read32(kIspr), 0x8u);
  sys_.irqs().set_irq_level(3, false);
  EXPECT_EQ(sys_.read32(kIspr), 0x8u);  // latched
  sys_.write32(kIcpr, 0x8);
  EXPECT_EQ(sys_.read32(kIspr), 0u);
  // A pulse while nothing is enabled is kept until cleared.
  sys_.irqs().set_irq_level(7, true);
  sys_.irqs().set_irq_level(7, false);
  EXPECT_EQ(sys_.read32(kIspr), 0x80u);
}

TEST_F(Devices, ScbIdentificationAndPriorityRegisters) {
  EXPECT_EQ(sys_.read32(kCpuid), 0x410C'C601u);
  EXPECT_EQ(sys_.read32(kAircr), 0xFA05'0000u);
  EXPECT_EQ(sys_.read32(kCcr), 0x208u);  // STKALIGN (9) and UNALIGN_TRP (3)
  sys_.write32(kShpr2, 0xFFFF'FFFF);
  EXPECT_EQ(sys_.read32(kShpr2), 0xC000'0000u);
  sys_.write32(kShpr3, 0xFFFF'FFFF);
  EXPECT_EQ(sys_.read32(kShpr3), 0xC0C0'0000u);
  sys_.write32(kVtor, 0x2000'0180);
  EXPECT_EQ(sys_.read32(kVtor), 0x2000'0100u);
  sys_.write32(kVtor, 0);
}

TEST_F(Devices, IcsrSetsAndClearsPendSvAndSysTick) {
  sys_.write32(kIcsr, 1u << 28);  // PENDSVSET
  EXPECT_EQ(sys_.read32(kIcsr) & (1u << 28), 1u << 28);
  EXPECT_EQ((sys_.read32(kIcsr) >> 12) & 0x1FF, 14u);
  sys_.write32(kIcsr, 1u << 26);  // PENDSTSET; SysTick (15) ties with PendSV (14) at priority 0
  EXPECT_EQ((sys_.read32(kIcsr) >> 12) & 0x1FF, 14u);
  sys_.write32(kIcsr, 1u << 27);  // PENDSVCLR
  EXPECT_EQ((sys_.read32(kIcsr) >> 12) & 0x1FF, 15u);
  sys_.write32(kIcsr, 1u << 25);  // PENDSTCLR
  EXPECT_EQ(sys_.read32(kIcsr), 0u);
}

TEST_F(Devices, VtorRelocatesTheVectorTable) {
  // A table in SRAM whose PendSV vector points at a BKPT.
  place(kCode + 0x80, {0xBE05});
  sys_.write32(kRam + 4 * 14, (kCode + 0x80) | 1);
  sys_.write32(kVtor, kRam);
  sys_.cpu().set_primask(false);
  sys_.write32(kIcsr, 1u << 28);
  const StopReason r = sys_.run_cycles(100);
  EXPECT_EQ(r.kind, StopKind::kBreakpoint);
  EXPECT_EQ(r.pc, kCode + 0x80);
}

TEST_F(Devices, NmiIsTakenDespitePrimask) {
  place(kCode + 0x80, {0xBE02});  // NMI handler: bkpt
  vector(2, kCode + 0x80);
  sys_.write32(kIcsr, 1u << 31);  // NMIPENDSET
  const StopReason r = sys_.run_cycles(100);
  ASSERT_EQ(r.kind, StopKind::kBreakpoint);
  EXPECT_EQ(r.pc, kCode + 0x80);
  EXPECT_EQ(sys_.xpsr() & 0x3F, 2u);
  EXPECT_EQ(sys_.primask(), 1u);
}

TEST_F(Devices, SleepOnExitSleepsInsteadOfReturningToThread) {
  place(kCode + 0x80, {0x4770});  // PendSV handler: bx lr
  vector(14, kCode + 0x80);
  sys_.write32(0xE000'ED10, 0x2);  // SCR.SLEEPONEXIT
  sys_.cpu().set_primask(false);
  sys_.write32(kIcsr, 1u << 28);
  sys_.run_for(picos_from_us(10));
  EXPECT_TRUE(sys_.cpu().sleeping());
  EXPECT_EQ(sys_.xpsr() & 0x3F, 0u);
  EXPECT_EQ(sys_.reg(kPC), kCode + 2);  // back at the b . it interrupted, asleep
}

TEST_F(Devices, AircrResetRequestNeedsTheKey) {
  // ldr r0, =AIRCR; ldr r1, =value; adds r7, #1; str r1, [r0]; adds r7, #1; b .
  boot({0x4802, 0x4903, 0x3701, 0x6001, 0x3701, 0xE7FE, 0xED0C, 0xE000, 0x0004, 0x05FA});
  sys_.run_cycles(7);
  EXPECT_LE(sys_.reg(kPC), kCode + 4);  // reset right after the store
  EXPECT_EQ(sys_.reg(7), 0u);
  EXPECT_EQ(sys_.chip_resets().count, 1u);
  EXPECT_EQ(sys_.chip_resets().last_cause, sim::ResetCause::kSoftware);
  boot({0x4802, 0x4903, 0x3701, 0x6001, 0x3701, 0xE7FE, 0xED0C, 0xE000, 0x0004, 0x1234});
  sys_.run_cycles(20);
  EXPECT_EQ(sys_.reg(7), 2u);  // without the key the write is ignored and reported
  ASSERT_FALSE(sys_.diagnostics().messages().empty());
  EXPECT_NE(sys_.diagnostics().messages().back().find("VECTKEY"), std::string::npos);
}

TEST_F(Devices, SysTickCountsDownAtTheCoreClock) {
  sys_.write32(kRvr, 99);
  sys_.write32(kCvr, 1234);  // any write clears the counter
  EXPECT_EQ(sys_.read32(kCvr), 0u);
  sys_.write32(kCsr, 0x5);  // ENABLE, processor clock
  const std::uint64_t start = sys_.cycles();
  spin(10);
  EXPECT_EQ(sys_.read32(kCvr), 99u - (sys_.cycles() - start - 1));
  EXPECT_EQ(sys_.read32(kCsr), 0x5u);  // no wrap yet
  spin(100);
  const std::uint64_t clocks = sys_.cycles() - start;
  EXPECT_EQ(sys_.read32(kCvr), 99u - ((clocks - 1) % 100));
  EXPECT_EQ(sys_.read32(kCsr), 0x1'0005u);  // COUNTFLAG after the first wrap...
  EXPECT_EQ(sys_.read32(kCsr), 0x5u);       // ...cleared by the read
  EXPECT_EQ(sys_.read32(kRvr), 99u);
  EXPECT_EQ(sys_.read32(kCalib), 0x4000'4E1Fu);
}

TEST_F(Devices, SysTickPendsItsExceptionAtEachWrap) {
  sys_.write32(kRvr, 999);
  sys_.write32(kCvr, 0);
  sys_.write32(kCsr, 0x7);  // ENABLE, TICKINT, processor clock
  const std::uint64_t start = sys_.cycles();
  sys_.run_until([&] { return sys_.read32(kIcsr) & (1u << 26); }, picos_from_ms(1));
  EXPECT_EQ(sys_.cycles() - start, 1000u);  // seen at the first boundary after the wrap
  EXPECT_EQ((sys_.read32(kIcsr) >> 12) & 0x1FF, 15u);
}

TEST_F(Devices, SysTickWithReloadZeroStopsAtZero) {
  sys_.write32(kRvr, 0);
  sys_.write32(kCsr, 0x5);
  spin(50);
  EXPECT_EQ(sys_.read32(kCvr), 0u);
  EXPECT_EQ(sys_.read32(kCsr), 0x5u);  // never counted from 1 to 0
  sys_.write32(kRvr, 9);               // takes effect at the next reload
  spin(10);
  EXPECT_EQ(sys_.read32(kCvr) <= 9u, true);
}

TEST_F(Devices, SysTickFollowsAClockChange) {
  sys_.write32(kRvr, 0xFF'FFFF);
  sys_.write32(kCvr, 0);
  sys_.write32(kCsr, 0x5);
  spin(1);
  const std::uint32_t at16 = sys_.read32(kCvr);
  sys_.run_for(picos_from_us(10));  // 160 clocks at 16 MHz
  EXPECT_EQ(at16 - sys_.read32(kCvr), 160u);
  ClockState fast;
  fast.hclk_hz = 64'000'000;
  sys_.clocks().set(fast);
  const std::uint32_t at64 = sys_.read32(kCvr);
  sys_.run_for(picos_from_us(10));  // 640 clocks at 64 MHz
  EXPECT_EQ(at64 - sys_.read32(kCvr), 640u);
  sys_.write32(kCsr, 0x1);  // reference clock: HCLK / 8
  const std::uint32_t at8 = sys_.read32(kCvr);
  sys_.run_for(picos_from_us(10));
  EXPECT_EQ(at8 - sys_.read32(kCvr), 80u);
}

}  // namespace
}  // namespace sim::testing
