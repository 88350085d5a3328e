/* A 0 Hz system clock: the PLL from HSI16 with PLLN = 0 (below the documented 8..86), turned on,
 * waited for, and selected as SYSCLK. What the chip does then is undefined; the simulator must
 * say so and stop.
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ RCC_CR, 0x40021000
    .equ RCC_CFGR, 0x40021008
    .equ RCC_PLLCFGR, 0x4002100C
    .equ PLLON, 1 << 24
    .equ PLLRDY, 1 << 25
    .equ PLLCFGR_N0, (1 << 29) | (1 << 28) | 2  /* PLLR /2, PLLREN, PLLSRC HSI16, PLLN 0 */
    .equ SW_PLL, 2

    .section .isr_vector, "a"
    .word 0x20009000
    .word Reset_Handler

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    ldr r0, =RCC_PLLCFGR
    ldr r1, =PLLCFGR_N0
    str r1, [r0]
    ldr r0, =RCC_CR
    ldr r1, [r0]
    ldr r2, =PLLON
    orrs r1, r2
    str r1, [r0]
    ldr r2, =PLLRDY
wait_lock:
    ldr r1, [r0]
    tst r1, r2
    beq wait_lock
    ldr r0, =RCC_CFGR
    movs r1, #SW_PLL
    .global select_pll
select_pll:
    str r1, [r0]
spin:
    b spin
    .ltorg
