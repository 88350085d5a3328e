/* The exception entry frame and the three EXC_RETURN values.
 * Phase 1: Thread mode on MSP with SP = 4 mod 8, known R0-R3, R12, LR and flags; PendSV is pended.
 *   The handler logs EXC_RETURN (0xFFFFFFF9), the frame address and IPSR, and returns by POP {pc}.
 * Phase 2: Thread mode on PSP (CONTROL = 2); PendSV logs EXC_RETURN (0xFFFFFFFD), the frame
 *   address (PSP) and MSP, and returns by BX LR.
 * Phase 3: back on MSP; PendSV (priority 0xC0) executes SVC, which preempts it (SVCall priority 0):
 *   SVC logs EXC_RETURN 0xFFFFFFF1 and IPSR 11, then both return.
 * After each phase Thread mode logs SP, so the test sees the stack restored.
 */
#include "scenario_macros.S"

    .data
phase:
    .space 4

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    movs r0, #0
    ldr r1, =log_count
    str r0, [r1]
    ldr r1, =phase
    movs r0, #1
    str r0, [r1]
    ldr r0, =SHPR3
    ldr r1, =0x00C00000        @ PendSV priority 0xC0
    str r1, [r0]

    /* Phase 1 */
    ldr r0, =0x20008FFC
    mov sp, r0
    ldr r0, =0x0800BEEF
    mov lr, r0
    movs r4, #0xAC
    mov r12, r4
    movs r0, #0xA0
    movs r1, #0xA1
    movs r2, #0xA2
    movs r3, #0xA3
    ldr r4, =ICSR
    ldr r5, =PENDSVSET
    movs r6, #0                @ Z = 1, N = 0
    cmp r6, #1                 @ N = 1, Z = 0, C = 0, V = 0
    str r5, [r4]
    .global phase1_return
phase1_return:
    mov r0, sp
    bl log_r0

    /* Phase 2 */
    ldr r1, =phase
    movs r0, #2
    str r0, [r1]
    ldr r0, =0x20008000
    msr psp, r0
    movs r0, #2
    msr control, r0
    isb
    ldr r4, =ICSR
    ldr r5, =PENDSVSET
    str r5, [r4]
    mov r0, sp
    bl log_r0
    mrs r0, control
    bl log_r0

    /* Phase 3 */
    movs r0, #0
    msr control, r0
    isb
    ldr r1, =phase
    movs r0, #3
    str r0, [r1]
    ldr r4, =ICSR
    ldr r5, =PENDSVSET
    str r5, [r4]
    mov r0, sp
    bl log_r0
    bkpt #0

    .thumb_func
    .global PendSV_Handler
PendSV_Handler:
    mov r2, sp
    mov r3, lr
    ldr r1, =phase
    ldr r1, [r1]
    cmp r1, #2
    beq pendsv_phase2
    push {r3, lr}
    mov r0, r3
    bl log_r0
    mov r0, r2
    bl log_r0
    mrs r0, ipsr
    bl log_r0
    ldr r1, =phase
    ldr r1, [r1]
    cmp r1, #3
    bne 1f
    svc #7
    LOG_CONST 0x5A5A0003       @ after SVC returned into PendSV
1:
    pop {r3, pc}

pendsv_phase2:
    mov r0, r3
    bl log_r0
    mrs r0, psp
    bl log_r0
    mrs r0, msp
    bl log_r0
    mov lr, r3
    bx lr

    .thumb_func
    .global SVC_Handler
SVC_Handler:
    mov r3, lr
    mov r0, lr
    bl log_r0
    mrs r0, ipsr
    bl log_r0
    bx r3
    .ltorg

    VECTOR_TABLE
