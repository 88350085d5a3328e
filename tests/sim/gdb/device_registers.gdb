# Device registers as a debug probe reaches them: word accesses, one read per register.
break HAL_UART_Transmit
continue
# USART2 with its receive FIFO on (UE off while FIFOEN changes, then on again).
set var *(unsigned *)0x40004400 = 0x2000000c
set var *(unsigned *)0x40004400 = 0x2000000d
# TIM6 takes no byte writes: a word written whole.
set var $arr = *(unsigned *)0x4000102c
set var *(unsigned *)0x4000102c = 0x1234
x/wx 0x4000102c
set var *(unsigned *)0x4000102c = $arr
# After the three bytes sent at 0.1 s: each read of RDR takes one.
continue
x/wx 0x40004424
x/wx 0x40004424
x/hx 0x40004424
# The unique ID in system memory is in the memory map.
x/3wx 0x1fff7590
kill
