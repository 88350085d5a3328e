# A breakpoint on a handler stops on its first instruction when it is entered from a task, and
# finish returns to the interrupted task. A handler the application defines has one location, and
# so has one the kernel's assembly defines.
break main
continue
break SysTick_Handler
continue
print/x $pc == (unsigned)&SysTick_Handler
print $xpsr & 0x3f
print/x $lr
delete
break TIM6_IRQHandler
continue
print $xpsr & 0x3f
finish
print $xpsr & 0x3f
break EXTI4_15_IRQHandler
break PendSV_Handler
kill
