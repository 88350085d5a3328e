# reverse-stepi undoes instructions exactly: stepping forward again lands on the same PC and
# registers.
break HAL_GPIO_TogglePin
continue
stepi
stepi
stepi
echo === before\n
info registers
echo === back\n
reverse-stepi
reverse-stepi
reverse-stepi
print/x $pc == (unsigned)&HAL_GPIO_TogglePin
stepi
stepi
stepi
echo === after\n
info registers
echo === end\n
kill
