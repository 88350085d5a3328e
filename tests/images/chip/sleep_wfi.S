/* An image that idles: SysTick every 1 ms at 16 MHz (RVR 15999, core clock, TICKINT), an empty
 * handler that counts the ticks in SRAM, and WFI in the main loop. The simulator skips each sleep
 * to the next tick exactly; `make bench` reports the speed as sleep_realtime.
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ TICKS, 0x20000000
    .equ SYST_CSR, 0xE000E010

    .section .isr_vector, "a"
    .word 0x20009000
    .word Reset_Handler
    .rept 13
    .word Default_Handler
    .endr
    .word SysTick_Handler        /* exception 15 */

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    ldr r0, =TICKS
    movs r1, #0
    str r1, [r0]
    ldr r0, =SYST_CSR
    ldr r1, =15999
    str r1, [r0, #4]            /* RVR: 1 ms of 16 MHz */
    str r1, [r0, #8]            /* CVR: any write clears it */
    movs r1, #7
    str r1, [r0]                /* CSR: ENABLE, TICKINT, CLKSOURCE = core clock */
    cpsie i
idle:
    wfi
    b idle

    .thumb_func
SysTick_Handler:
    ldr r0, =TICKS
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

    .thumb_func
Default_Handler:
    bkpt #2
    .ltorg
