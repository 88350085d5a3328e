/* A HardFault the firmware catches: a load from an address nothing answers at, and a HardFault
 * handler that spins, as many a firmware's default handler does. The run goes on; the simulator
 * must still report the fault.
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .section .isr_vector, "a"
    .word 0x20009000
    .word Reset_Handler
    .word HardFault_Handler  /* NMI */
    .word HardFault_Handler

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    ldr r1, =0x60000000
    .global faulting_load
faulting_load:
    ldr r0, [r1]
    b Reset_Handler

    .thumb_func
    .global HardFault_Handler
HardFault_Handler:
    b HardFault_Handler
    .ltorg
