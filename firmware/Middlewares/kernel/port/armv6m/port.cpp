// Cortex-M0+ port, C++ half: the initial frame of a task, the tick timer and exception priorities,
// and the hand-over to the first task (port.S). Follows the ARMv6-M exception model: an exception
// frame of eight words on the process stack, EXC_RETURN 0xFFFFFFFD back to thread mode on PSP.
#include "port.hpp"

#include <cstdint>

extern "C" {
UBaseType_t uxCriticalNesting = 0xAAAAAAAAu;

// port.S: pops the current task's frame and branches into it with interrupts unmasked.
[[noreturn]] void kernel_port_start_first_task(void);
// port.S: the return address of every task body; masks interrupts and stops there.
void kernel_port_task_return(void);
}

namespace kernel::port {
namespace {

constexpr std::uint32_t kInitialXpsr = 0x01000000u;  // Thumb bit; nothing else is valid
constexpr std::uint32_t kFrameWords = 16;            // eight saved by PendSV, eight by the core
constexpr std::uint32_t kSysTickEnable =
    SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;  // 7
constexpr std::uint32_t kPendSvPriorityShift = 16;   // PRI_14 in SHPR3
constexpr std::uint32_t kSysTickPriorityShift = 24;  // PRI_15 in SHPR3

}  // namespace

// The frame, lowest address first (the saved stack pointer points at r4):
//   r4 r5 r6 r7 r8 r9 r10 r11 | r0 r1 r2 r3 r12 lr pc xPSR
// r0 carries the argument, lr the exit trap, pc the entry with bit 0 clear as exception return
// requires; the other registers start at 0.
StackType_t* init_frame(StackType_t* top, void (*entry)(void*), void* argument) {
  StackType_t* frame = top - kFrameWords;
  for (std::uint32_t i = 0; i < kFrameWords; ++i) frame[i] = 0;
  frame[8] = reinterpret_cast<std::uintptr_t>(argument);
  frame[13] = reinterpret_cast<std::uintptr_t>(&kernel_port_task_return);
  frame[14] = reinterpret_cast<std::uintptr_t>(entry) & ~std::uintptr_t{1};
  frame[15] = kInitialXpsr;
  return frame;
}

[[noreturn]] void start_scheduler() {
  // Lowest priority for both, so a switch never interrupts another handler. Writing 0xFF leaves
  // 0xC0, the two implemented bits.
  SCB->SHP[1] |= 0xFFu << kPendSvPriorityShift;
  SCB->SHP[1] |= 0xFFu << kSysTickPriorityShift;

  // The reload comes from the core clock now and is not recomputed later.
  SysTick->CTRL = 0;
  SysTick->VAL = 0;
  SysTick->LOAD = configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1u;
  SysTick->CTRL = kSysTickEnable;

  uxCriticalNesting = 0;
  kernel_port_start_first_task();
}

}  // namespace kernel::port
