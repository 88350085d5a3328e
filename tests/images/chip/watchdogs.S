/* Both watchdogs reset the chip, and RCC_CSR says which did. Boot 1 checks the power-on flags and
 * starts the IWDG with a 1 ms time-out (prescaler /4, reload 7) and waits; boot 2 finds IWDGRSTF,
 * clears the flags with RMVF and activates the WWDG (PCLK 16 MHz, WDGTB 0: 64 counts of 256 us to
 * 0x3F) and waits; boot 3 finds WWDGRSTF. A word in SRAM, kept over resets, counts the boots.
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ BOOTS, 0x20000000      /* [0] magic, [4] boots so far */
    .equ MAGIC, 0x57444F47
    .equ RCC_CSR, 0x40021060
    .equ RCC_APBENR1, 0x4002103C
    .equ IWDG, 0x40003000
    .equ WWDG, 0x40002C00

    .section .isr_vector, "a"
    .word 0x20009000
    .word Reset_Handler

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    ldr r4, =BOOTS
    ldr r0, [r4]
    ldr r1, =MAGIC
    cmp r0, r1
    beq counted
    str r1, [r4]
    movs r0, #0
    str r0, [r4, #4]
counted:
    ldr r0, [r4, #4]
    adds r0, #1
    str r0, [r4, #4]
    ldr r5, =RCC_CSR
    ldr r3, [r5]
    cmp r0, #1
    beq first_boot
    cmp r0, #2
    beq after_iwdg
    cmp r0, #3
    beq after_wwdg
    b fail

first_boot:
    ldr r1, =0x0C000000         /* PWRRSTF | PINRSTF */
    cmp r3, r1
    bne fail
    ldr r6, =IWDG
    ldr r0, =0xCCCC             /* start */
    str r0, [r6]
    ldr r0, =0x5555             /* unlock PR, RLR */
    str r0, [r6]
    movs r0, #0
    str r0, [r6, #4]            /* PR: /4 */
    movs r0, #7
    str r0, [r6, #8]            /* RLR: 8 counts of 125 us */
wait_updates:
    ldr r0, [r6, #12]           /* SR: PVU, RVU */
    cmp r0, #0
    bne wait_updates
    ldr r0, =0xAAAA             /* refresh: the time-out counts from here */
    str r0, [r6]
    .global waiting_for_iwdg
waiting_for_iwdg:
    b waiting_for_iwdg

after_iwdg:
    ldr r1, =0x2C000000         /* IWDGRSTF | PWRRSTF | PINRSTF */
    cmp r3, r1
    bne fail
    ldr r0, =0x00800000         /* RMVF */
    str r0, [r5]
    ldr r0, [r5]
    cmp r0, #0
    bne fail
    ldr r6, =RCC_APBENR1
    ldr r0, =0x800              /* WWDGEN */
    str r0, [r6]
    ldr r6, =WWDG
    movs r0, #0x7F
    str r0, [r6, #4]            /* CFR: window 0x7F (off), WDGTB 0 */
    movs r0, #0xFF
    str r0, [r6]                /* CR: WDGA, T = 0x7F */
    .global waiting_for_wwdg
waiting_for_wwdg:
    b waiting_for_wwdg

after_wwdg:
    ldr r1, =0x44000000         /* WWDGRSTF | PINRSTF */
    cmp r3, r1
    bne fail
    bkpt #1
fail:
    bkpt #2
    .ltorg
