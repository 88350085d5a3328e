# A continue from a BKPT stop runs the BKPT again: the core stops on it at once.
break main
continue
set {unsigned int}0x20004000 = 0xbe01be00
set $pc = 0x20004000
continue
print/x $pc
continue
print/x $pc
kill
