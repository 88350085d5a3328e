# watch on a variable the button steps; B1 is pressed at 0.5 s and 0.8 s by the command line.
break main
continue
delete
watch led_period
continue
monitor time
continue
kill
