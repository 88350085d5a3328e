/* Priorities: tail-chaining, PendSV at the lowest priority after SysTick, ties, preemption and
 * PRIMASK. Each handler logs its number (IPSR) on entry; some log an extra marker.
 * 1. PRIMASK set; SysTick (0x80) and PendSV (0xC0) pended; the log shows nothing until CPSIE.
 *    Then SysTick runs first and PendSV tail-chains after it: log 0xA1, 15, 14, 0xA2.
 * 2. Ties: IRQ5 and IRQ3 at the same priority 0x40, pended together (IRQ5 first): IRQ3 is taken
 *    first (lower number). Inside IRQ3, IRQ1 (also 0x40) is pended: it does not preempt; when IRQ3
 *    returns IRQ1 and IRQ5 are both pending and IRQ1 wins the tie.
 *    Log: 19 (IRQ3), 0xB3 (IRQ3 done), 17 (IRQ1), 21 (IRQ5).
 * 3. Preemption: IRQ2 at 0x80 pends IRQ4 at 0x00 inside its handler; IRQ4 preempts at once.
 *    Log: 18, 20, 0xB2 (IRQ2 resumes after IRQ4).
 * 4. Equal priority does not preempt: IRQ6 (0x80) pends IRQ7 (0x80): log 22, 0xB6, 23.
 */
#include "scenario_macros.S"

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    movs r0, #0
    ldr r1, =log_count
    str r0, [r1]
    ldr r0, =SHPR3
    ldr r1, =0x80C00000        @ SysTick 0x80, PendSV 0xC0
    str r1, [r0]
    ldr r0, =NVIC_IPR0
    ldr r1, =0x40804000        @ IRQ0 0x00, IRQ1 0x40, IRQ2 0x80, IRQ3 0x40
    str r1, [r0]
    ldr r1, =0x80804000        @ IRQ4 0x00, IRQ5 0x40, IRQ6 0x80, IRQ7 0x80
    str r1, [r0, #4]
    ldr r0, =NVIC_ISER
    ldr r1, =0xFF
    str r1, [r0]

    /* 1 */
    cpsid i
    ldr r0, =ICSR
    ldr r1, =PENDSVSET | PENDSTSET
    str r1, [r0]
    nop
    LOG_CONST 0xA1
    cpsie i
    LOG_CONST 0xA2

    /* 2 */
    cpsid i
    ldr r0, =NVIC_ISPR
    movs r1, #0x20             @ IRQ5
    str r1, [r0]
    movs r1, #0x08             @ IRQ3
    str r1, [r0]
    cpsie i
    nop

    /* 3 */
    ldr r0, =NVIC_ISPR
    movs r1, #0x04             @ IRQ2
    str r1, [r0]
    nop

    /* 4 */
    ldr r0, =NVIC_ISPR
    movs r1, #0x40             @ IRQ6
    str r1, [r0]
    nop
    bkpt #0

    .macro LOG_IPSR
    mrs r0, ipsr
    bl log_r0
    .endm

    .thumb_func
    .global SysTick_Handler
SysTick_Handler:
    push {r4, lr}
    LOG_IPSR
    pop {r4, pc}

    .thumb_func
    .global PendSV_Handler
PendSV_Handler:
    push {r4, lr}
    LOG_IPSR
    pop {r4, pc}

    .thumb_func
    .global IRQ1_Handler
IRQ1_Handler:
    push {r4, lr}
    LOG_IPSR
    pop {r4, pc}

    .thumb_func
    .global IRQ2_Handler
IRQ2_Handler:
    push {r4, lr}
    LOG_IPSR
    ldr r0, =NVIC_ISPR
    movs r1, #0x10             @ IRQ4 (0x00) preempts here
    str r1, [r0]
    LOG_CONST 0xB2
    pop {r4, pc}

    .thumb_func
    .global IRQ3_Handler
IRQ3_Handler:
    push {r4, lr}
    LOG_IPSR
    ldr r0, =NVIC_ISPR
    movs r1, #0x02             @ IRQ1, same priority: stays pending
    str r1, [r0]
    LOG_CONST 0xB3
    pop {r4, pc}

    .thumb_func
    .global IRQ4_Handler
IRQ4_Handler:
    push {r4, lr}
    LOG_IPSR
    pop {r4, pc}

    .thumb_func
    .global IRQ5_Handler
IRQ5_Handler:
    push {r4, lr}
    LOG_IPSR
    pop {r4, pc}

    .thumb_func
    .global IRQ6_Handler
IRQ6_Handler:
    push {r4, lr}
    LOG_IPSR
    ldr r0, =NVIC_ISPR
    movs r1, #0x80             @ IRQ7, same priority
    str r1, [r0]
    LOG_CONST 0xB6
    pop {r4, pc}

    .thumb_func
    .global IRQ7_Handler
IRQ7_Handler:
    push {r4, lr}
    LOG_IPSR
    pop {r4, pc}
    .ltorg

    VECTOR_TABLE
