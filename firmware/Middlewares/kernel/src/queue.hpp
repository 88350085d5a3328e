// A fixed-size message queue in caller-supplied storage: the timer service task's command queue.
// Sending never blocks; receiving blocks without time-out until a message arrives. Thread mode.
#pragma once

#include <cstdint>
#include <type_traits>

#include "list.hpp"
#include "nivara_kernel.h"

namespace kernel {

class Queue {
 public:
  // Before the scheduler starts, or before anyone else can reach the queue.
  void init(std::uint8_t* storage, std::uint32_t length, std::uint32_t item_size);
  bool ready() const { return storage_ != nullptr; }

  // Copies the item in; false when the queue is full.
  bool send(const void* item);
  // Copies the oldest item out, waiting for one if the queue is empty.
  void receive(void* item);

  // Public for the size check; a Queue is a plain record.
  std::uint8_t* storage_;
  std::uint8_t* end_;
  std::uint8_t* write_;
  std::uint8_t* read_;
  List waiting_to_send_;
  List waiting_to_receive_;  // highest priority first
  std::uint32_t waiting_;    // messages in the queue
  std::uint32_t length_;
  std::uint32_t item_size_;
  std::uint32_t number_;
  std::uint32_t reserved_[2];  // keeps the record at the StaticQueue_t size
};

static_assert(std::is_standard_layout_v<Queue>);
static_assert(sizeof(Queue) == sizeof(StaticQueue_t), "queue record must be 80 bytes");

}  // namespace kernel
