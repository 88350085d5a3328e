/* HardFault causes. Before each faulting instruction Thread mode stores a resume address; the
 * HardFault handler logs the stacked PC and xPSR, sets the stacked PC to the resume address (and
 * T = 1) and returns. Faults: unaligned word load, store to an unmapped address, UDF, UDF.W,
 * execution with T = 0 (BX to an even address), instruction fetch from an execute-never address,
 * fetch from an unmapped address, unaligned halfword store, and a bad EXC_RETURN in PendSV.
 */
#include "scenario_macros.S"

    .data
resume:
    .space 4

    .macro SET_RESUME label
    ldr r0, =resume
    ldr r1, =\label
    str r1, [r0]
    .endm

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    movs r0, #0
    ldr r1, =log_count
    str r0, [r1]

    SET_RESUME after1
    ldr r3, =0x20000001
    .global fault1
fault1:
    ldr r2, [r3]
after1:
    SET_RESUME after2
    ldr r3, =0x30000000
    .global fault2
fault2:
    str r2, [r3]
after2:
    SET_RESUME after3
    .global fault3
fault3:
    udf #1
after3:
    SET_RESUME after4
    .global fault4
fault4:
    .hword 0xF7F0, 0xA000
after4:
    SET_RESUME after5
    ldr r3, =target_even
    bx r3
    .align 2
    .global target_even
target_even:
    nop
after5:
    SET_RESUME after6
    ldr r3, =0x40000001
    bx r3
after6:
    SET_RESUME after7
    ldr r3, =0x30000001
    bx r3
after7:
    SET_RESUME after8
    ldr r3, =0x20000003
    .global fault8
fault8:
    strh r2, [r3]
after8:
    SET_RESUME pendsv_escape
    ldr r0, =ICSR
    ldr r1, =PENDSVSET
    str r1, [r0]
    LOG_CONST 0xD0
    bkpt #0

    .thumb_func
    .global PendSV_Handler
PendSV_Handler:
    ldr r0, =0xFFFFFFF5
    .global fault9
fault9:
    bx r0
    .global pendsv_escape
pendsv_escape:
    bx lr

    .thumb_func
    .global HardFault_Handler
HardFault_Handler:
    mov r2, sp
    mov r3, lr
    ldr r0, [r2, #24]
    bl log_r0
    ldr r0, [r2, #28]
    bl log_r0
    ldr r1, =resume
    ldr r1, [r1]
    str r1, [r2, #24]
    ldr r1, [r2, #28]
    ldr r0, =0x01000000
    orrs r1, r0
    str r1, [r2, #28]
    bx r3
    .ltorg

    VECTOR_TABLE
