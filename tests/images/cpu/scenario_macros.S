/* Shared pieces of the exception scenarios (included by each exc_*.S):
 *   - register addresses of the SCS,
 *   - log_r0: appends R0 to log_words[log_count++] (keeps every register but R0 and LR),
 *   - unexpected: the handler of every vector a scenario does not define (BKPT #0xEE),
 *   - VECTOR_TABLE: the 48-entry table at the start of flash, filled from the handler names the
 *     scenario defined before it (Reset_Handler, NMI_Handler, HardFault_Handler, SVC_Handler,
 *     PendSV_Handler, SysTick_Handler, IRQ0_Handler ... IRQ31_Handler).
 * Scenarios end with BKPT #0; the tests read the log through the symbols.
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ SYST_CSR, 0xE000E010
    .equ SYST_RVR, 0xE000E014
    .equ SYST_CVR, 0xE000E018
    .equ NVIC_ISER, 0xE000E100
    .equ NVIC_ICER, 0xE000E180
    .equ NVIC_ISPR, 0xE000E200
    .equ NVIC_ICPR, 0xE000E280
    .equ NVIC_IPR0, 0xE000E400
    .equ ICSR, 0xE000ED04
    .equ VTOR, 0xE000ED08
    .equ SCR, 0xE000ED10
    .equ SHPR2, 0xE000ED1C
    .equ SHPR3, 0xE000ED20
    .equ NMIPENDSET, 0x80000000
    .equ PENDSVSET, 0x10000000
    .equ PENDSTSET, 0x04000000

    .bss
    .align 3
    .global log_count, log_words
log_count:
    .space 4
log_words:
    .space 512

    .text
    .thumb_func
    .global log_r0
log_r0:
    push {r1, r2}
    ldr r1, =log_count
    ldr r2, [r1]
    adds r2, #1
    str r2, [r1]
    subs r2, #1
    lsls r2, #2
    ldr r1, =log_words
    str r0, [r1, r2]
    pop {r1, r2}
    bx lr

    .thumb_func
    .global unexpected
unexpected:
    bkpt #0xEE
    b unexpected
    .ltorg

/* LOG_CONST value: appends a constant (clobbers R0 and LR). */
    .macro LOG_CONST value
    ldr r0, =\value
    bl log_r0
    .endm

    .macro VECTOR name
    .ifdef \name
    .word \name
    .else
    .word unexpected
    .endif
    .endm

    .macro VECTOR_TABLE
    .section .isr_vector, "a"
    .word 0x20009000
    VECTOR Reset_Handler
    VECTOR NMI_Handler
    VECTOR HardFault_Handler
    .word unexpected, unexpected, unexpected, unexpected, unexpected, unexpected, unexpected
    VECTOR SVC_Handler
    .word unexpected, unexpected
    VECTOR PendSV_Handler
    VECTOR SysTick_Handler
    VECTOR IRQ0_Handler
    VECTOR IRQ1_Handler
    VECTOR IRQ2_Handler
    VECTOR IRQ3_Handler
    VECTOR IRQ4_Handler
    VECTOR IRQ5_Handler
    VECTOR IRQ6_Handler
    VECTOR IRQ7_Handler
    VECTOR IRQ8_Handler
    VECTOR IRQ9_Handler
    VECTOR IRQ10_Handler
    VECTOR IRQ11_Handler
    VECTOR IRQ12_Handler
    VECTOR IRQ13_Handler
    VECTOR IRQ14_Handler
    VECTOR IRQ15_Handler
    VECTOR IRQ16_Handler
    VECTOR IRQ17_Handler
    VECTOR IRQ18_Handler
    VECTOR IRQ19_Handler
    VECTOR IRQ20_Handler
    VECTOR IRQ21_Handler
    VECTOR IRQ22_Handler
    VECTOR IRQ23_Handler
    VECTOR IRQ24_Handler
    VECTOR IRQ25_Handler
    VECTOR IRQ26_Handler
    VECTOR IRQ27_Handler
    VECTOR IRQ28_Handler
    VECTOR IRQ29_Handler
    VECTOR IRQ30_Handler
    VECTOR IRQ31_Handler
    .endm
