# A step of a task that is not running is refused with a reason; the running task steps.
break HAL_GPIO_TogglePin
continue
continue
thread 3
stepi
next
thread 1
stepi
kill
