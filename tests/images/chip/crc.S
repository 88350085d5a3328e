/* The CRC unit as a driver uses it: clock on (RCC_AHBENR.CRCEN), RESET, the nine bytes "123456789"
 * as 8-bit writes at the reset configuration (CRC-32/MPEG-2: 0x0376E6E7), then the zip CRC-32
 * (REV_IN by byte, REV_OUT, final XOR in software: 0xCBF43926).
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ RCC_AHBENR, 0x40021038
    .equ CRC, 0x40023000

    .section .isr_vector, "a"
    .word 0x20009000
    .word Reset_Handler

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    ldr r0, =RCC_AHBENR
    ldr r1, [r0]
    ldr r2, =0x1000             /* CRCEN */
    orrs r1, r2
    str r1, [r0]
    ldr r6, =CRC
    movs r0, #1
    str r0, [r6, #8]            /* CR: RESET */
    bl feed
    ldr r0, [r6]
    ldr r1, =0x0376E6E7
    cmp r0, r1
    bne fail
    movs r0, #0xA1              /* REV_OUT | REV_IN by byte | RESET */
    str r0, [r6, #8]
    bl feed
    ldr r0, [r6]
    mvns r0, r0
    ldr r1, =0xCBF43926
    cmp r0, r1
    bne fail
    bkpt #1
fail:
    bkpt #2

/* The bytes of "123456789" into DR, one 8-bit write each. */
    .thumb_func
feed:
    adr r3, check_text
    movs r4, #9
next_byte:
    ldrb r0, [r3]
    strb r0, [r6]
    adds r3, #1
    subs r4, #1
    bne next_byte
    bx lr
    .align 2
check_text:
    .ascii "123456789"
    .align 2
    .ltorg
