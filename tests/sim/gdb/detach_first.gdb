break main
continue
delete
monitor time
detach
