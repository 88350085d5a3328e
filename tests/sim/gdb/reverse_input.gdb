# reverse-continue stops at the breakpoint hit where an input was given.
break HAL_GPIO_TogglePin
continue
continue
monitor time
monitor press
continue
reverse-continue
monitor time
kill
