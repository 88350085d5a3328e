// Message queue and queue registry.
#include "queue.hpp"

#include <cstring>

#include "kernel.hpp"

namespace kernel {
namespace {

struct RegistryEntry {
  const char* name;
  void* queue;
};

std::uint32_t queue_count;

}  // namespace

// Named queues, for debuggers and tests: configQUEUE_REGISTRY_SIZE entries of 8 bytes.
RegistryEntry queue_registry[configQUEUE_REGISTRY_SIZE];
static_assert(sizeof(queue_registry) == 8 * configQUEUE_REGISTRY_SIZE);

void Queue::init(std::uint8_t* storage, std::uint32_t length, std::uint32_t item_size) {
  std::memset(this, 0, sizeof(*this));
  storage_ = storage;
  end_ = storage + length * item_size;
  write_ = storage;
  read_ = storage;
  length_ = length;
  item_size_ = item_size;
  number_ = ++queue_count;
  initialise();
  waiting_to_send_.init_locked();
  waiting_to_receive_.init_locked();
}

bool Queue::send(const void* item) {
  port::CriticalSection cs;
  if (waiting_ == length_) return false;
  std::memcpy(write_, item, item_size_);
  write_ += item_size_;
  if (write_ == end_) write_ = storage_;
  ++waiting_;
  if (wake_first_locked(waiting_to_receive_)) port::request_switch();
  return true;
}

void Queue::receive(void* item) {
  for (;;) {
    port::CriticalSection cs;
    if (waiting_ != 0) {
      std::memcpy(item, read_, item_size_);
      read_ += item_size_;
      if (read_ == end_) read_ = storage_;
      --waiting_;
      if (wake_first_locked(waiting_to_send_)) port::request_switch();
      return;
    }
    // Switched away as the critical section ends; back here once a sender wakes this task.
    block_locked(waiting_to_receive_);
  }
}

}  // namespace kernel

extern "C" {

void vQueueAddToRegistry(void* queue, const char* name) {
  for (auto& entry : kernel::queue_registry) {
    if (entry.name == nullptr) {
      entry.name = name;
      entry.queue = queue;
      return;
    }
  }
}

void vQueueUnregisterQueue(void* queue) {
  for (auto& entry : kernel::queue_registry) {
    if (entry.queue == queue) {
      entry.name = nullptr;
      entry.queue = nullptr;
      return;
    }
  }
}

const char* pcQueueGetName(void* queue) {
  for (const auto& entry : kernel::queue_registry) {
    if (entry.queue == queue) return entry.name;
  }
  return nullptr;
}

}  // extern "C"
