# reverse-finish goes back out of a function to its call in the caller; reverse-next and
# reverse-step walk back through the caller's lines.
break HAL_GPIO_TogglePin
continue
continue
reverse-finish
info symbol $pc
reverse-next
info symbol $pc
reverse-step
info symbol $pc
kill
