# Every task is a thread; a task that is not running unwinds from its saved frame.
break SysTick_Handler
continue
continue
delete
info threads
thread find IDLE
thread 4
bt
thread apply all bt
monitor stacks
kill
