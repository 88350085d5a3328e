# The monitor commands, an unknown one, and load through the flash packets.
load
compare-sections
monitor help
monitor reset run
maintenance flush register-cache
print $pc == (unsigned)&main
monitor volts 2.5
monitor volts 4
monitor press
monitor release
monitor time
monitor reset halt
monitor bogus
kill
