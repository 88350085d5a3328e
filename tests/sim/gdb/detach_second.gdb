# The board ran on after the first debugger detached; a third one is turned away.
monitor time
info threads
shell timeout 20 gdb-multiarch -q -batch -nx -ex "target remote 127.0.0.1:$NIVARA_GDB_PORT" 2>&1 | sed 's/^/third: /'
kill
