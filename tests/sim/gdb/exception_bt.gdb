# bt inside a handler unwinds through the exception frame into the task and ends at its start.
break SysTick_Handler
continue
continue
bt
info registers msp psp primask control
kill
