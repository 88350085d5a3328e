/* SVC: the handler finds its immediate through the stacked PC. SVC that cannot be taken escalates
 * to HardFault: with PRIMASK set, and from a handler of the same priority (PendSV and SVCall both
 * at 0xC0). Log: per SVC its immediate and IPSR 11; per escalation 0xF3, the IPSR the HardFault
 * handler sees (3) and the stacked PC (the instruction after the SVC).
 */
#include "scenario_macros.S"

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    movs r0, #0
    ldr r1, =log_count
    str r0, [r1]
    svc #0x12
    svc #0x34
    cpsid i
    .global svc_masked
svc_masked:
    svc #0x56
    cpsie i
    ldr r0, =SHPR2
    ldr r1, =0xC0000000
    str r1, [r0]
    ldr r0, =SHPR3
    ldr r1, =0x00C00000
    str r1, [r0]
    ldr r0, =ICSR
    ldr r1, =PENDSVSET
    str r1, [r0]
    LOG_CONST 0xE0
    bkpt #0

    .thumb_func
    .global SVC_Handler
SVC_Handler:
    mov r2, sp
    mov r3, lr
    ldr r0, [r2, #24]
    subs r0, #2
    ldrb r0, [r0]
    bl log_r0
    mrs r0, ipsr
    bl log_r0
    bx r3

    .thumb_func
    .global PendSV_Handler
PendSV_Handler:
    push {r4, lr}
    .global svc_in_pendsv
svc_in_pendsv:
    svc #0x78
    pop {r4, pc}

    .thumb_func
    .global HardFault_Handler
HardFault_Handler:
    mov r2, sp
    mov r3, lr
    LOG_CONST 0xF3
    mrs r0, ipsr
    bl log_r0
    ldr r0, [r2, #24]
    bl log_r0
    bx r3
    .ltorg

    VECTOR_TABLE
