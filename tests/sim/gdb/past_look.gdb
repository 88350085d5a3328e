# A look at device registers in the past changes nothing: the press given at the second toggle
# is still there when the board runs forward again from the first.
break HAL_GPIO_TogglePin
continue
continue
monitor press
delete
watch led_period
continue
delete
break HAL_GPIO_TogglePin
reverse-continue
reverse-continue
monitor time
x/1wx 0x50000014
x/1wx 0x4000441c
delete
watch led_period
continue
kill
