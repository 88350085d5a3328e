/* Lockup: a fault inside the HardFault handler. Thread mode executes UDF; the HardFault handler
 * logs its entry and then loads from an unmapped address, which cannot be escalated.
 */
#include "scenario_macros.S"

    .text
    .thumb_func
    .global Reset_Handler
Reset_Handler:
    movs r0, #0
    ldr r1, =log_count
    str r0, [r1]
    .global first_fault
first_fault:
    udf #2
    bkpt #0

    .thumb_func
    .global HardFault_Handler
HardFault_Handler:
    LOG_CONST 0xF3
    ldr r1, =0x60000000
    .global double_fault
double_fault:
    ldr r0, [r1]
    bkpt #1
    .ltorg

    VECTOR_TABLE
