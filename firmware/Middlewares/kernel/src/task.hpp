// The task control block. Its size is the size of StaticTask_t (92 bytes), which callers reserve
// for static tasks and the heap budget of dynamic ones counts on; the port saves the stack pointer
// in its first word.
#pragma once

#include <cstdint>
#include <type_traits>

#include "list.hpp"
#include "nivara_kernel.h"

namespace kernel {

class Task {
 public:
  // Public for the port's offset checks and the scheduler; a Task is a plain record.
  StackType_t* top_of_stack_;  // first word: saved by PendSV, read when the task is switched in
  ListItem state_item_;        // in a ready list, the delay list or the blocked list
  ListItem event_item_;        // in a queue's wait list while waiting on it
  std::uint32_t priority_;
  StackType_t* stack_;  // lowest word of the stack; the high-water scan starts here
  char name_[configMAX_TASK_NAME_LEN];
  std::uint32_t number_;  // creation number, from 1
  std::uint8_t static_;   // 1: caller-supplied memory, 0: kernel heap
  std::uint8_t reserved_[3];
  Task* next_created_;      // the chain of every task, newest first (Kernel::created_)
  StackType_t* stack_end_;  // one past the highest word of the stack
  std::uint8_t spare_[8];   // keeps the record at the StaticTask_t size

  bool is_static() const { return static_ != 0; }
};

static_assert(std::is_standard_layout_v<Task>);
static_assert(sizeof(Task) == sizeof(StaticTask_t), "control block must be 92 bytes");
static_assert(sizeof(StaticTask_t) == 92);
static_assert(alignof(Task) <= alignof(StaticTask_t));

}  // namespace kernel
