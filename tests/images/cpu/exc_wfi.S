/* WFI and SysTick. SysTick counts 1000 core clocks per tick (RVR = 999, processor clock, TICKINT);
 * Thread mode sleeps in WFI until the handler has counted five ticks, then reads COUNTFLAG twice
 * (set, then cleared by the read). With PRIMASK set, a pending enabled IRQ wakes WFI without being
 * taken: the log shows 0xC1 before the handler's 16 once PRIMASK is cleared.
 */
#include "scenario_macros.S"

    .data
ticks:
    .space 4

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    movs r0, #0
    ldr r1, =log_count
    str r0, [r1]
    ldr r1, =ticks
    str r0, [r1]
    ldr r0, =SYST_RVR
    ldr r1, =999
    str r1, [r0]
    ldr r0, =SYST_CVR
    str r1, [r0]
    ldr r0, =SYST_CSR
    movs r1, #7
    str r1, [r0]
    .global sleep_loop
sleep_loop:
    wfi
    ldr r1, =ticks
    ldr r1, [r1]
    cmp r1, #5
    blo sleep_loop
    .global after_ticks
after_ticks:
    ldr r0, =SYST_CSR
    movs r1, #0
    str r1, [r0]               @ stop SysTick
    ldr r0, =SYST_CSR
    ldr r0, [r0]
    bl log_r0
    ldr r0, =SYST_CSR
    ldr r0, [r0]
    bl log_r0

    cpsid i
    ldr r0, =NVIC_ISER
    movs r1, #1
    str r1, [r0]
    ldr r0, =NVIC_ISPR
    str r1, [r0]
    wfi
    LOG_CONST 0xC1
    cpsie i
    nop
    bkpt #0

    .thumb_func
    .global SysTick_Handler
SysTick_Handler:
    ldr r1, =ticks
    ldr r0, [r1]
    adds r0, #1
    str r0, [r1]
    bx lr

    .thumb_func
    .global IRQ0_Handler
IRQ0_Handler:
    push {r4, lr}
    mrs r0, ipsr
    bl log_r0
    pop {r4, pc}
    .ltorg

    VECTOR_TABLE
