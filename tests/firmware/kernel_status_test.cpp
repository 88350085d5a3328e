// Guards the CMSIS-RTOS2 results in every state and from a handler, the kernel heap budget of
// thread creation, and the masking of interrupts from the first thread creation to the first task.
#include <gtest/gtest.h>

#include "kernel_image.hpp"

namespace kernel_test {
namespace {

constexpr std::int32_t kOsOK = 0;
constexpr std::int32_t kOsError = -1;
constexpr std::int32_t kOsErrorISR = -6;
constexpr std::uint32_t kInactive = 0, kReady = 1, kRunning = 2;

class Status : public KernelImage {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot("status"));
    ASSERT_NO_FATAL_FAILURE(run_to_phase(1));
  }
};

TEST_F(Status, KernelCallsBeforeAndAtInitialisation) {
  EXPECT_EQ(result(0), kInactive);
  EXPECT_EQ(status(1), kOsError) << "osKernelStart before osKernelInitialize";
  EXPECT_EQ(status(2), kOsError) << "osDelay(1) before the start: no thread to block";
  EXPECT_EQ(status(3), kOsOK) << "osDelay(0)";
  EXPECT_EQ(status(4), kOsOK) << "first osKernelInitialize";
  EXPECT_EQ(status(5), kOsError) << "second osKernelInitialize";
  EXPECT_EQ(result(6), kReady);
}

TEST_F(Status, CallsFromAHandlerFailWithoutEffect) {
  EXPECT_EQ(status(20), kOsErrorISR) << "osKernelInitialize";
  EXPECT_EQ(status(21), kOsErrorISR) << "osKernelStart";
  EXPECT_EQ(status(22), kOsErrorISR) << "osDelay(1)";
  EXPECT_EQ(status(23), kOsErrorISR) << "osDelay(0)";
  EXPECT_EQ(result(24), 0u) << "osThreadNew";
  EXPECT_EQ(result(25), 0u) << "osThreadGetCount";
  EXPECT_EQ(result(26), 0u) << "osThreadEnumerate";
  EXPECT_EQ(result(27), kInactive) << "osKernelGetState works anywhere";
  EXPECT_EQ(result(28), 3064u) << "heap untouched";
  EXPECT_EQ(result(6), kReady) << "the handler's osKernelInitialize changed nothing";
}

TEST_F(Status, ThreadCreationRefusals) {
  const char* cases[] = {"NULL body",
                         "priority above osPriorityISR",
                         "osPriorityISR (no such kernel priority)",
                         "negative priority",
                         "joinable",
                         "control block without stack memory",
                         "control block too small",
                         "stack too small for the first frame"};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(result(10 + i), 0u) << cases[i];
  EXPECT_EQ(result(18), 3064u) << "refusals allocate nothing";
  EXPECT_EQ(result(40), 0u) << "interrupts still open after refused creations";
}

TEST_F(Status, HeapBudgetOfThreadCreation) {
  constexpr std::uint32_t kThread = 520 + 104;  // stack and control block with headers
  EXPECT_EQ(result(7), 3072u - 8);
  EXPECT_EQ(result(30), 3072u - 8 - 3 * kThread);
  EXPECT_EQ(result(31), result(30)) << "minimum ever equals the free figure";
  EXPECT_NE(result(36), 0u) << "a fourth thread fits";
  EXPECT_EQ(result(37), 3072u - 8 - 4 * kThread);
  EXPECT_EQ(result(38), 0u) << "a fifth does not";
  EXPECT_EQ(result(39), result(37)) << "the fifth's stack went back to the heap";
  EXPECT_EQ(result(32), result(37) - 520) << "minimum ever saw the fifth's stack";
}

TEST_F(Status, StaticThreadUsesTheSuppliedMemory) {
  EXPECT_EQ(result(43), at("_ZN12_GLOBAL__N_110static_tcbE"));
  EXPECT_EQ(string_at(result(44)), "a-name-longer-t") << "cut to 15 characters";
}

TEST_F(Status, EveryStackStartsFilledWithA5) {
  // The whole stack but the 16-word frame of the first switch at its top.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(result(33 + i), 512u - 64) << "worker " << i;
  const std::uint32_t stack = at("_ZN12_GLOBAL__N_112static_stackE");
  for (std::uint32_t offset = 0; offset < 512 - 64; ++offset) {
    ASSERT_EQ(sys.read8(stack + offset), 0xA5) << "static stack byte " << offset;
  }
  EXPECT_NE(sys.read32(stack + 512 - 4), 0xA5A5A5A5u) << "initial xPSR at the top";
}

TEST_F(Status, InterruptsMaskedFromTheFirstCreationUntilTheFirstTask) {
  EXPECT_EQ(result(41), 1u) << "PRIMASK after the first osThreadNew";
  EXPECT_EQ(result(42), 1u) << "the handler pended after it has not run";
  EXPECT_EQ(result(45), 1u) << "nor by the end of main";
  EXPECT_EQ(sys.read32(at("uxCriticalNesting")), 0xAAAAAAAAu);
  EXPECT_EQ(sys.primask(), 1u);

  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  EXPECT_EQ(tokens().substr(0, 3), "IIF")
      << "handler before main's creations, handler, then the first task";
  EXPECT_EQ(result(46), kRunning) << "taken once the kernel runs";
  EXPECT_EQ(result(47), 0u) << "before the first task's body";
  EXPECT_EQ(result(54), 0u) << "PRIMASK in the first task";
  EXPECT_EQ(result(55) & 2u, 2u) << "threads run on the process stack";
  EXPECT_EQ(sys.read32(at("uxCriticalNesting")), 0u);
}

TEST_F(Status, CallsFromTheFirstTask) {
  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  EXPECT_EQ(result(50), kRunning);
  EXPECT_EQ(status(51), kOsError) << "osKernelStart while running";
  EXPECT_EQ(status(52), kOsError) << "osKernelInitialize while running";
  EXPECT_EQ(status(53), kOsOK) << "osDelay(0)";
  EXPECT_EQ(result(61), at("_ZN12_GLOBAL__N_110urgent_tcbE"));
  EXPECT_EQ(tokens().substr(2), "FPf") << "a higher-priority thread runs as it is created";
}

TEST_F(Status, TickAndExceptionPrioritiesSetOnceAtStart) {
  // Before the start SysTick is untouched; the image left SVCall at 2 and PendSV at 1.
  EXPECT_EQ(sys.read32(0xE000E010) & 1u, 0u);
  EXPECT_EQ(sys.read32(0xE000ED1C) >> 24, 0x80u);
  EXPECT_EQ((sys.read32(0xE000ED20) >> 16) & 0xFF, 0x40u);
  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  EXPECT_EQ(result(58), 63'999u) << "64 MHz / 1000 - 1";
  EXPECT_EQ(result(59), 63'999u) << "not recomputed after SystemCoreClock changed";
  EXPECT_EQ(sys.read32(0xE000E014), 63'999u);
  EXPECT_EQ(sys.read32(0xE000E010) & 7u, 7u) << "processor clock, interrupt, enabled";
  const std::uint32_t shpr2 = sys.read32(0xE000ED1C);
  const std::uint32_t shpr3 = sys.read32(0xE000ED20);
  EXPECT_EQ(shpr2 >> 24, 0x00u) << "SVCall";
  EXPECT_EQ((shpr3 >> 16) & 0xFF, 0xC0u) << "PendSV";
  EXPECT_EQ(shpr3 >> 24, 0xC0u) << "SysTick";
}

TEST_F(Status, HighWaterMarkShowsTheStackAThreadUsed) {
  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  // The thread called a function with a 128-byte local buffer, then the same with 320 bytes.
  const std::uint32_t after_128 = result(56);
  const std::uint32_t after_320 = result(57);
  EXPECT_LE(after_128, 512u - 128);
  EXPECT_EQ(after_128 - after_320, 320u - 128);
}

}  // namespace
}  // namespace kernel_test
