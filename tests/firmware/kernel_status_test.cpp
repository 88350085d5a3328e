// Guards the CMSIS-RTOS2 results in every state and from a handler, the kernel heap budget of
// thread creation, and the masking of interrupts from the first thread creation to the first task.
#include <gtest/gtest.h>

#include "images/kernel/status_slots.hpp"
#include "kernel_image.hpp"

namespace kernel_test {
namespace {

using namespace status_slot;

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
  EXPECT_EQ(result(kStateAtReset), kInactive);
  EXPECT_EQ(status(kStartBeforeInit), kOsError) << "osKernelStart before osKernelInitialize";
  EXPECT_EQ(status(kDelay1BeforeInit), kOsError)
      << "osDelay(1) before the start: no thread to block";
  EXPECT_EQ(status(kDelay0BeforeInit), kOsOK) << "osDelay(0)";
  EXPECT_EQ(status(kFirstInit), kOsOK) << "first osKernelInitialize";
  EXPECT_EQ(status(kSecondInit), kOsError) << "second osKernelInitialize";
  EXPECT_EQ(result(kStateAfterInit), kReady);
}

TEST_F(Status, CallsFromAHandlerFailWithoutEffect) {
  EXPECT_EQ(status(kHandlerInit), kOsErrorISR) << "osKernelInitialize";
  EXPECT_EQ(status(kHandlerStart), kOsErrorISR) << "osKernelStart";
  EXPECT_EQ(status(kHandlerDelay1), kOsErrorISR) << "osDelay(1)";
  EXPECT_EQ(status(kHandlerDelay0), kOsErrorISR) << "osDelay(0)";
  EXPECT_EQ(result(kHandlerThreadNew), 0u) << "osThreadNew";
  EXPECT_EQ(result(kHandlerThreadCount), 0u) << "osThreadGetCount";
  EXPECT_EQ(result(kHandlerEnumerate), 0u) << "osThreadEnumerate";
  EXPECT_EQ(result(kHandlerState), kInactive) << "osKernelGetState works anywhere";
  EXPECT_EQ(result(kHandlerHeap), 3064u) << "heap untouched";
  EXPECT_EQ(result(kStateAfterInit), kReady) << "the handler's osKernelInitialize changed nothing";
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
  for (unsigned i = 0; i < kRefusalCount; ++i) EXPECT_EQ(result(kRefusals + i), 0u) << cases[i];
  EXPECT_EQ(result(kHeapAfterRefusals), 3064u) << "refusals allocate nothing";
  EXPECT_EQ(result(kPrimaskAfterRefusals), 0u) << "interrupts still open after refused creations";
}

TEST_F(Status, HeapBudgetOfThreadCreation) {
  constexpr std::uint32_t kThread = 520 + 104;  // stack and control block with headers
  EXPECT_EQ(result(kHeapAfterInit), 3072u - 8);
  EXPECT_EQ(result(kHeapAfterThree), 3072u - 8 - 3 * kThread);
  EXPECT_EQ(result(kHeapMinAfterThree), result(kHeapAfterThree))
      << "minimum ever equals the free figure";
  EXPECT_NE(result(kFourthThread), 0u) << "a fourth thread fits";
  EXPECT_EQ(result(kHeapAfterFourth), 3072u - 8 - 4 * kThread);
  EXPECT_EQ(result(kFifthThread), 0u) << "a fifth does not";
  EXPECT_EQ(result(kHeapAfterFifth), result(kHeapAfterFourth))
      << "the fifth's stack went back to the heap";
  EXPECT_EQ(result(kHeapMinAfterFifth), result(kHeapAfterFourth) - 520)
      << "minimum ever saw the fifth's stack";
}

TEST_F(Status, StaticThreadUsesTheSuppliedMemory) {
  EXPECT_EQ(result(kStaticThreadId), at("_ZN12_GLOBAL__N_110static_tcbE"));
  EXPECT_EQ(string_at(result(kStaticThreadName)), "a-name-longer-t") << "cut to 15 characters";
}

TEST_F(Status, EveryStackStartsFilledWithA5) {
  // The whole stack but the 16-word frame of the first switch at its top.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(result(kWorkerStackSpace + i), 512u - 64) << "worker " << i;
  const std::uint32_t stack = at("_ZN12_GLOBAL__N_112static_stackE");
  for (std::uint32_t offset = 0; offset < 512 - 64; ++offset) {
    ASSERT_EQ(sys_.read8(stack + offset), 0xA5) << "static stack byte " << offset;
  }
  EXPECT_NE(sys_.read32(stack + 512 - 4), 0xA5A5A5A5u) << "initial xPSR at the top";
}

TEST_F(Status, InterruptsMaskedFromTheFirstCreationUntilTheFirstTask) {
  EXPECT_EQ(result(kPrimaskAfterFirstCreate), 1u) << "PRIMASK after the first osThreadNew";
  EXPECT_EQ(result(kIrqRunsAfterPend), 1u) << "the handler pended after it has not run";
  EXPECT_EQ(result(kIrqRunsAtEndOfMain), 1u) << "nor by the end of main";
  EXPECT_EQ(sys_.read32(at("uxCriticalNesting")), 0xAAAAAAAAu);
  EXPECT_EQ(sys_.primask(), 1u);

  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  EXPECT_EQ(tokens().substr(0, 3), "IIF")
      << "handler before main's creations, handler, then the first task";
  EXPECT_EQ(result(kStateInSecondIrq), kRunning) << "taken once the kernel runs";
  EXPECT_EQ(result(kBodyStartedAtSecondIrq), 0u) << "before the first task's body";
  EXPECT_EQ(result(kPrimaskInTask), 0u) << "PRIMASK in the first task";
  EXPECT_EQ(result(kControlInTask) & 2u, 2u) << "threads run on the process stack";
  EXPECT_EQ(sys_.read32(at("uxCriticalNesting")), 0u);
}

TEST_F(Status, CallsFromTheFirstTask) {
  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  EXPECT_EQ(result(kStateInTask), kRunning);
  EXPECT_EQ(status(kStartInTask), kOsError) << "osKernelStart while running";
  EXPECT_EQ(status(kInitInTask), kOsError) << "osKernelInitialize while running";
  EXPECT_EQ(status(kDelay0InTask), kOsOK) << "osDelay(0)";
  EXPECT_EQ(result(kUrgentThreadId), at("_ZN12_GLOBAL__N_110urgent_tcbE"));
  EXPECT_EQ(tokens().substr(2), "FPf") << "a higher-priority thread runs as it is created";
}

TEST_F(Status, TickAndExceptionPrioritiesSetOnceAtStart) {
  // Before the start SysTick is untouched; the image left SVCall at 2 and PendSV at 1.
  EXPECT_EQ(sys_.read32(0xE000E010) & 1u, 0u);
  EXPECT_EQ(sys_.read32(0xE000ED1C) >> 24, 0x80u);
  EXPECT_EQ((sys_.read32(0xE000ED20) >> 16) & 0xFF, 0x40u);
  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  EXPECT_EQ(result(kSysTickLoad), 63'999u) << "64 MHz / 1000 - 1";
  EXPECT_EQ(result(kSysTickLoadAfterClockChange), 63'999u)
      << "not recomputed after SystemCoreClock changed";
  EXPECT_EQ(sys_.read32(0xE000E014), 63'999u);
  EXPECT_EQ(sys_.read32(0xE000E010) & 7u, 7u) << "processor clock, interrupt, enabled";
  const std::uint32_t shpr2 = sys_.read32(0xE000ED1C);
  const std::uint32_t shpr3 = sys_.read32(0xE000ED20);
  EXPECT_EQ(shpr2 >> 24, 0x00u) << "SVCall";
  EXPECT_EQ((shpr3 >> 16) & 0xFF, 0xC0u) << "PendSV";
  EXPECT_EQ(shpr3 >> 24, 0xC0u) << "SysTick";
}

TEST_F(Status, HighWaterMarkShowsTheStackAThreadUsed) {
  ASSERT_NO_FATAL_FAILURE(run_to_phase(3));
  // The thread called a function with a 128-byte local buffer, then the same with 320 bytes.
  const std::uint32_t after_128 = result(kStackSpaceAfter128);
  const std::uint32_t after_320 = result(kStackSpaceAfter320);
  EXPECT_LE(after_128, 512u - 128);
  EXPECT_EQ(after_128 - after_320, 320u - 128);
}

}  // namespace
}  // namespace kernel_test
