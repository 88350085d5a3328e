# One stepi on a load from an unmapped address ends on the HardFault handler's first instruction.
break main
continue
set {unsigned short}0x20004000 = 0x6800
set $r0 = 0x10000000
set $pc = 0x20004000
stepi
print/x $pc == (unsigned)&HardFault_Handler
print $xpsr & 0x3f
kill
