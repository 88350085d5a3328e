# reverse-continue to a watch: back over the stores of the two presses (0.5 s and 0.8 s), newest
# first, each time to the storing instruction with the value it found.
break main
continue
delete
watch led_period
continue
continue
print led_period
monitor time
reverse-continue
print led_period
monitor time
reverse-continue
print led_period
monitor time
continue
print led_period
kill
