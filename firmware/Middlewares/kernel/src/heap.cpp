// The kernel heap: one static array, first fit over an address-ordered free list, 8-byte block
// headers, sizes rounded to 8, free blocks merged with both neighbours. An 8-byte end marker closes
// the array, so the usable space starts as one free block of configTOTAL_HEAP_SIZE - 8 bytes.
// Thread mode only; the walks run under the scheduler lock, not with interrupts masked.
#include <cstddef>
#include <cstdint>

#include "kernel.hpp"
#include "nivara_kernel.h"

namespace kernel {

// Every block starts with this header; payloads follow it at 8-byte alignment.
struct Block {
  Block* next_free_;    // next free block by address; nullptr while allocated
  std::uint32_t size_;  // bytes with the header; top bit set while allocated
};

struct Heap {
  alignas(8) std::uint8_t area_[configTOTAL_HEAP_SIZE];
  Block start_;  // head of the free list, outside the area
  Block* end_;   // end marker, the last 8 bytes of the area; nullptr until first use
  std::size_t free_bytes_;
  std::size_t minimum_ever_free_;
};

}  // namespace kernel

extern "C" {
kernel::Heap kernel_heap;
}

namespace kernel {
namespace {

constexpr std::uint32_t kAllocated = 0x80000000u;
constexpr std::size_t kHeader = sizeof(Block);
constexpr std::size_t kAlign = 8;
constexpr std::size_t kUsable = configTOTAL_HEAP_SIZE - kHeader;
// A split leaves a free block only if it can hold more than a header.
constexpr std::size_t kMinimumBlock = 2 * kHeader;

static_assert(sizeof(Block) == 8 && configTOTAL_HEAP_SIZE % kAlign == 0);
static_assert(offsetof(Heap, area_) == 0);

Block* block_at(std::uint8_t* address) {
  return reinterpret_cast<Block*>(address);
}
std::uint8_t* bytes(Block* block) {
  return reinterpret_cast<std::uint8_t*>(block);
}

void initialise_heap() {
  Heap& h = kernel_heap;
  Block* first = block_at(h.area_);
  h.end_ = block_at(h.area_ + kUsable);
  h.end_->next_free_ = nullptr;
  h.end_->size_ = 0;
  first->next_free_ = h.end_;
  first->size_ = kUsable;
  h.start_.next_free_ = first;
  h.start_.size_ = 0;
  h.free_bytes_ = kUsable;
  h.minimum_ever_free_ = kUsable;
}

// Links a free block in by address, merging it into the block before and the block after when
// they touch it.
void insert_free(Block* block) {
  Heap& h = kernel_heap;
  Block* before = &h.start_;
  while (before->next_free_ < block) before = before->next_free_;

  if (before != &h.start_ && bytes(before) + before->size_ == bytes(block)) {
    before->size_ += block->size_;
    block = before;
  }
  Block* after = before->next_free_;
  if (after != h.end_ && bytes(block) + block->size_ == bytes(after)) {
    block->size_ += after->size_;
    block->next_free_ = after->next_free_;
  } else {
    block->next_free_ = after;
  }
  if (block != before) before->next_free_ = block;
}

}  // namespace
}  // namespace kernel

extern "C" {

void* pvPortMalloc(size_t size) {
  using namespace kernel;
  Heap& h = kernel_heap;
  if (size == 0 || size > kUsable - kHeader) return nullptr;
  const std::size_t wanted = (size + kHeader + kAlign - 1) & ~(kAlign - 1);

  SchedulerLock lock;
  if (h.end_ == nullptr) initialise_heap();
  if (wanted > h.free_bytes_) return nullptr;

  Block* before = &h.start_;
  Block* block = h.start_.next_free_;
  while (block->size_ < wanted && block->next_free_ != nullptr) {
    before = block;
    block = block->next_free_;
  }
  if (block == h.end_) return nullptr;

  // The rest becomes a free block in the same place of the list; it cannot touch another free
  // block, since the block it comes from did not.
  if (block->size_ - wanted > kMinimumBlock) {
    Block* rest = block_at(bytes(block) + wanted);
    rest->size_ = block->size_ - wanted;
    rest->next_free_ = block->next_free_;
    block->size_ = wanted;
    before->next_free_ = rest;
  } else {
    before->next_free_ = block->next_free_;
  }
  h.free_bytes_ -= block->size_;
  if (h.free_bytes_ < h.minimum_ever_free_) h.minimum_ever_free_ = h.free_bytes_;
  block->size_ |= kAllocated;
  block->next_free_ = nullptr;
  configASSERT((reinterpret_cast<std::uintptr_t>(block + 1) & (kAlign - 1)) == 0);
  return block + 1;
}

void vPortFree(void* pointer) {
  using namespace kernel;
  if (pointer == nullptr) return;
  Heap& h = kernel_heap;
  Block* block = static_cast<Block*>(pointer) - 1;
  configASSERT(bytes(block) >= h.area_ && bytes(block) < bytes(h.end_));
  configASSERT((block->size_ & kAllocated) != 0 && block->next_free_ == nullptr);

  SchedulerLock lock;
  block->size_ &= ~kAllocated;
  h.free_bytes_ += block->size_;
  insert_free(block);
}

size_t xPortGetFreeHeapSize(void) {
  const kernel::Heap& h = kernel_heap;
  return h.end_ == nullptr ? kernel::kUsable : h.free_bytes_;
}

size_t xPortGetMinimumEverFreeHeapSize(void) {
  const kernel::Heap& h = kernel_heap;
  return h.end_ == nullptr ? kernel::kUsable : h.minimum_ever_free_;
}

}  // extern "C"
