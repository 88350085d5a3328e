// Result slots of the status image (kt_results), shared by the image that writes them and the
// host test that reads them, so both sides name the same word.
#pragma once

#include <cstdint>

namespace status_slot {

enum : std::uint32_t {
  // main, before and at osKernelInitialize
  kStateAtReset = 0,
  kStartBeforeInit = 1,
  kDelay1BeforeInit = 2,
  kDelay0BeforeInit = 3,
  kFirstInit = 4,
  kSecondInit = 5,
  kStateAfterInit = 6,
  kHeapAfterInit = 7,
  // osThreadNew argument checks: kRefusalCount refused creations, then the heap
  kRefusals = 10,
  kRefusalCount = 8,
  kHeapAfterRefusals = 18,
  // the TIM7 handler's first run, before the kernel is initialised
  kHandlerInit = 20,
  kHandlerStart = 21,
  kHandlerDelay1 = 22,
  kHandlerDelay0 = 23,
  kHandlerThreadNew = 24,
  kHandlerThreadCount = 25,
  kHandlerEnumerate = 26,
  kHandlerState = 27,
  kHandlerHeap = 28,
  // heap figures, and the fourth and fifth thread
  kHeapAfterThree = 30,
  kHeapMinAfterThree = 31,
  kHeapMinAfterFifth = 32,
  kWorkerStackSpace = 33,  // three slots, one per worker
  kFourthThread = 36,
  kHeapAfterFourth = 37,
  kFifthThread = 38,
  kHeapAfterFifth = 39,
  // interrupt masking before the start, and the handler's second run
  kPrimaskAfterRefusals = 40,
  kPrimaskAfterFirstCreate = 41,
  kIrqRunsAfterPend = 42,
  kStaticThreadId = 43,
  kStaticThreadName = 44,
  kIrqRunsAtEndOfMain = 45,
  kStateInSecondIrq = 46,
  kBodyStartedAtSecondIrq = 47,
  // the first task
  kStateInTask = 50,
  kStartInTask = 51,
  kInitInTask = 52,
  kDelay0InTask = 53,
  kPrimaskInTask = 54,
  kControlInTask = 55,
  kStackSpaceAfter128 = 56,
  kStackSpaceAfter320 = 57,
  kSysTickLoad = 58,
  kSysTickLoadAfterClockChange = 59,
  kTickCountInTask = 60,
  kUrgentThreadId = 61,
};

}  // namespace status_slot
