# The stack guard stops the run at the store below Deep's stack.
continue
bt 2
info threads
kill
