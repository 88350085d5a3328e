/* Layout of the kernel records that the port's assembly reads and writes. The C++ side checks each
 * value against offsetof (src/kernel.cpp), so a change of a record fails the build, not the board.
 */
#ifndef NIVARA_KERNEL_OFFSETS_H
#define NIVARA_KERNEL_OFFSETS_H

/* kernel::Kernel (the symbol kernel_state) */
#define KERNEL_CURRENT 0   /* Task* of the running task */
#define KERNEL_TOP_READY 4 /* List*: highest ready list that may be non-empty */
#define KERNEL_TICK 8
#define KERNEL_GATE 12
#define KERNEL_PENDED_TICKS 16
#define KERNEL_DELAYED_HEAD 36 /* delayed_.end_.next_ */

/* kernel::List: the sentinel Link first, so a list's address is its sentinel's */
#define LIST_COUNT 12
#define LIST_CURSOR 16
#define LIST_SIZE 20

/* kernel::Link / kernel::ListItem */
#define LINK_NEXT 4
#define ITEM_OWNER 12

/* kernel::Task */
#define TASK_TOP_OF_STACK 0
#define TASK_STATE_LIST 20 /* state_item_.list_ */

#endif /* NIVARA_KERNEL_OFFSETS_H */
