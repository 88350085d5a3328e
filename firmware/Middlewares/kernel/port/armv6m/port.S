/* Cortex-M0+ port, assembly half: entry into the first task, the PendSV context switch and the
 * (unused) SVCall handler. ARMv6-M Thumb: STMDB and high-register STM/LDM do not exist, so r8-r11
 * travel through r4-r7, and only r0-r7 take immediate offsets.
 *
 * A task's stack while it is switched out, lowest address first:
 *
 *      saved top_of_stack_ -> +0x00  r4        \
 *                             +0x04  r5         |
 *                             +0x08  r6         |  pushed by PendSV
 *                             +0x0C  r7         |
 *                             +0x10  r8         |
 *                             +0x14  r9         |
 *                             +0x18  r10        |
 *                             +0x1C  r11       /
 *                 PSP at entry +0x20  r0        \
 *                             +0x24  r1         |
 *                             +0x28  r2         |
 *                             +0x2C  r3         |  pushed by the core on exception entry
 *                             +0x30  r12        |  (one more word of padding above xPSR when
 *                             +0x34  lr         |   the task's SP was not 8-byte aligned)
 *                             +0x38  pc         |
 *                             +0x3C  xPSR      /
 */
#include "FreeRTOSConfig.h"
#include "offsets.h"

    .syntax unified
    .cpu cortex-m0plus
    .thumb
/* Each function is marked by .thumb_func alone, which gives its symbol the function type and the
 * Thumb bit; with a `.type NAME, %function` beside it gdb sets two locations for `break NAME`. */

/* void kernel_port_start_first_task(void): thread mode, MSP, interrupts masked. Never returns. */
    .section .text.kernel_port_start_first_task, "ax", %progbits
    .global kernel_port_start_first_task
    .thumb_func
kernel_port_start_first_task:
    ldr   r2, =kernel_state
    ldr   r1, [r2, #KERNEL_CURRENT]
    ldr   r0, [r1, #TASK_TOP_OF_STACK]
    adds  r0, #32                   /* skip r4-r11: they start at 0 and nothing reads them */
    msr   psp, r0
    movs  r0, #2
    msr   control, r0               /* SPSEL: thread mode now runs on PSP ... */
    isb                             /* ... from the next instruction on */
    pop   {r0-r5}                   /* r0 = argument; r1-r3, r12 (in r4); lr in r5 */
    mov   lr, r5                    /* lr = exit trap */
    pop   {r3}                      /* entry address, bit 0 clear */
    pop   {r2}                      /* xPSR: the core's is already right */
    adds  r3, #1                    /* Thumb bit for BX */
    cpsie i                         /* interrupts pending since the first task was created come now */
    bx    r3
    .size kernel_port_start_first_task, . - kernel_port_start_first_task
    .ltorg

/* PendSV: save the running task, pick the next one, restore it. Same priority as SysTick, the
 * only other handler that touches the kernel, so neither interrupts the other and no mask is
 * needed here (kernel.hpp). Thread code requests a switch only when it does not hold the
 * scheduler lock. */
    .section .text.xPortPendSVHandler, "ax", %progbits
    .global xPortPendSVHandler
    .thumb_func
xPortPendSVHandler:
    ldr   r3, =kernel_state
    ldr   r2, [r3, #KERNEL_CURRENT]
    mrs   r0, psp
    subs  r0, #32
    str   r0, [r2, #TASK_TOP_OF_STACK]   /* current->top_of_stack_ = psp - 32 */
    stmia r0!, {r4-r7}
    mov   r4, r8
    mov   r5, r9
    mov   r6, r10
    mov   r7, r11
    stmia r0!, {r4-r7}

    /* list = top_ready_; while (list->count_ == 0) --list;  (the idle task is always ready) */
    ldr   r2, [r3, #KERNEL_TOP_READY]
    ldr   r0, [r2, #LIST_COUNT]
    cmp   r0, #0
    beq   .Lscan
.Lfound:
    /* current = list->next_owner_locked(): step the cursor, skipping the sentinel at the list */
    ldr   r0, [r2, #LIST_CURSOR]
    ldr   r0, [r0, #LINK_NEXT]
    cmp   r0, r2
    bne   .Lpicked
    ldr   r0, [r0, #LINK_NEXT]          /* stepped onto the sentinel: one more */
.Lpicked:
    str   r0, [r2, #LIST_CURSOR]
    ldr   r0, [r0, #ITEM_OWNER]
    str   r0, [r3, #KERNEL_CURRENT]

    ldr   r1, [r0, #TASK_TOP_OF_STACK]
    adds  r1, #16
    ldmia r1!, {r4-r7}                /* r8-r11 of the next task */
    mov   r8, r4
    mov   r9, r5
    mov   r10, r6
    mov   r11, r7
    msr   psp, r1                     /* its exception frame */
    subs  r1, #32
    ldmia r1!, {r4-r7}
    bx    lr                          /* EXC_RETURN: thread mode, PSP */

.Lscan:
    subs  r2, #LIST_SIZE
    ldr   r0, [r2, #LIST_COUNT]
    cmp   r0, #0
    beq   .Lscan
    str   r2, [r3, #KERNEL_TOP_READY]
    b     .Lfound
    .size xPortPendSVHandler, . - xPortPendSVHandler
    .ltorg

/* SVCall: nothing in the system issues SVC; the handler returns at once. */
    .section .text.vPortSVCHandler, "ax", %progbits
    .global vPortSVCHandler
    .thumb_func
vPortSVCHandler:
    bx    lr
    .size vPortSVCHandler, . - vPortSVCHandler

/* Where a task body that returns lands: interrupts masked, the system stops here. The initial
 * frame's lr is kernel_port_task_return, one instruction into the function, so a debugger
 * unwinding a task finds the caller inside this function (return address - 1), and the frame
 * information marks the function as the outermost frame: a backtrace ends here cleanly. */
    .cfi_sections .debug_frame
    .section .text.kernel_port_task_exit, "ax", %progbits
    .global kernel_port_task_exit
    .global kernel_port_task_return
    .thumb_func
kernel_port_task_exit:
    .cfi_startproc
    .cfi_undefined lr
    nop
    .thumb_func
kernel_port_task_return:
    cpsid i
1:  b     1b
    .cfi_endproc
    .size kernel_port_task_exit, . - kernel_port_task_exit
