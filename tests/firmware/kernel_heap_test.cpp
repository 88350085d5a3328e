// Guards the kernel heap: first fit over an address-ordered free list, 8-byte headers and
// alignment, splitting, merging with both neighbours, the free and minimum-ever figures, NULL when
// nothing fits. Drives pvPortMalloc/vPortFree in the image and walks the heap's own structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "kernel_image.hpp"

namespace kernel_test {
namespace {

constexpr std::uint32_t kHeapBytes = 3072;
constexpr std::uint32_t kUsable = kHeapBytes - 8;
constexpr std::uint32_t kAllocated = 0x8000'0000;

class Heap : public KernelImage {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot("heap"));
    ASSERT_NO_FATAL_FAILURE(run_to_phase(1));
    area_ = at("kernel_heap");
  }

  // Layout of kernel_heap: the area, then the free-list head {next, size}, the end-marker
  // pointer, the free and minimum-ever figures.
  std::uint32_t start_next() { return sys_.read32(area_ + kHeapBytes); }
  std::uint32_t end_marker() { return sys_.read32(area_ + kHeapBytes + 8); }
  std::uint32_t free_bytes() { return call("xPortGetFreeHeapSize"); }
  std::uint32_t minimum_ever() { return call("xPortGetMinimumEverFreeHeapSize"); }

  std::uint32_t call(const char* function, std::uint32_t argument = 0) {
    const std::uint32_t args[] = {argument};
    return sys_.call(function, args);
  }
  std::uint32_t malloc(std::uint32_t size) { return call("pvPortMalloc", size); }
  void free(std::uint32_t pointer) { call("vPortFree", pointer); }

  struct Block {
    std::uint32_t address, size;
    bool allocated;
  };

  // Walks the area block by block and checks the structure; returns the blocks.
  std::vector<Block> walk() {
    std::vector<Block> blocks;
    std::uint32_t at_address = area_;
    const std::uint32_t end = area_ + kUsable;
    EXPECT_EQ(end_marker(), end);
    while (at_address < end) {
      const std::uint32_t word = sys_.read32(at_address + 4);
      const Block b{at_address, word & ~kAllocated, (word & kAllocated) != 0};
      EXPECT_GT(b.size, 0u);
      EXPECT_EQ(b.size % 8, 0u);
      if (b.size == 0) break;
      if (b.allocated) {
        EXPECT_EQ(sys_.read32(at_address), 0u) << "allocated blocks leave the list";
      }
      blocks.push_back(b);
      at_address += b.size;
    }
    EXPECT_EQ(at_address, end) << "blocks tile the area up to the end marker";
    EXPECT_EQ(sys_.read32(end + 4), 0u) << "end marker size";

    // The free list is the free blocks in address order, then the end marker; no two free
    // blocks touch (they would have been merged).
    std::uint32_t listed = start_next();
    std::uint32_t total_free = 0;
    const Block* previous = nullptr;
    for (const Block& b : blocks) {
      if (previous != nullptr && !previous->allocated) {
        EXPECT_TRUE(b.allocated) << "free blocks at " << previous->address << " and " << b.address;
      }
      previous = &b;
      if (b.allocated) continue;
      EXPECT_EQ(listed, b.address);
      listed = sys_.read32(b.address);
      total_free += b.size;
    }
    EXPECT_EQ(listed, end);
    EXPECT_EQ(free_bytes(), total_free);
    EXPECT_LE(minimum_ever(), total_free);
    return blocks;
  }

  std::uint32_t area_ = 0;
};

TEST_F(Heap, StartsAsOneFreeBlockBelowTheEndMarker) {
  EXPECT_EQ(area_ % 8, 0u);
  EXPECT_EQ(free_bytes(), kUsable);
  const std::uint32_t p = malloc(1);
  EXPECT_EQ(p, area_ + 8);
  free(p);
  const auto blocks = walk();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, kUsable);
  EXPECT_EQ(minimum_ever(), kUsable - 16);
}

TEST_F(Heap, RequestsTakeHeaderAndRoundingAndFailWhenTooLarge) {
  struct Case {
    std::uint32_t size, taken;
  } cases[] = {{1, 16}, {8, 16}, {9, 24}, {92, 104}, {512, 520}, {513, 528}};
  for (const Case& c : cases) {
    const std::uint32_t before = free_bytes();
    const std::uint32_t p = malloc(c.size);
    ASSERT_NE(p, 0u) << c.size;
    EXPECT_EQ(p % 8, 0u);
    EXPECT_EQ(before - free_bytes(), c.taken) << c.size;
    free(p);
  }
  EXPECT_EQ(malloc(0), 0u);
  EXPECT_EQ(malloc(kUsable), 0u) << "no room for the header";
  EXPECT_EQ(malloc(0xFFFF'FFF0), 0u) << "no wrap-around in the rounding";
  const std::uint32_t whole = malloc(kUsable - 8);
  EXPECT_NE(whole, 0u) << "the whole free block";
  EXPECT_EQ(free_bytes(), 0u);
  EXPECT_EQ(malloc(1), 0u) << "exhausted";
  free(whole);
  EXPECT_EQ(free_bytes(), kUsable);
}

TEST_F(Heap, FreeMergesWithTheBlockBeforeAfterAndBoth) {
  // Five neighbours; freeing in these orders must always end in one block.
  const std::vector<std::vector<int>> orders = {
      {1, 3, 2, 0, 4}, {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
  for (const auto& order : orders) {
    std::uint32_t p[5];
    for (auto& q : p) q = malloc(40);
    for (int i : order) {
      free(p[i]);
      walk();
    }
    const auto blocks = walk();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, kUsable);
  }
}

TEST_F(Heap, RandomSequenceKeepsEveryInvariant) {
  free(malloc(8));  // the heap sets itself up on first use
  std::mt19937 random(20240607);
  std::map<std::uint32_t, std::uint32_t> live;  // payload address -> requested size
  int refused = 0;
  int frees = 0;
  for (int step = 0; step < 400; ++step) {
    const bool allocate = live.empty() || random() % 3 != 0;
    if (allocate) {
      const std::uint32_t size = 1 + random() % 300;
      const std::uint32_t wanted = (size + 8 + 7) & ~7u;
      // First fit: the lowest free block that holds the request, or nothing.
      std::uint32_t first_fit = 0;
      for (const Block& b : walk()) {
        if (!b.allocated && b.size >= wanted) {
          first_fit = b.address;
          break;
        }
      }
      const std::uint32_t p = malloc(size);
      EXPECT_EQ(p, first_fit == 0 ? 0 : first_fit + 8) << "step " << step << " size " << size;
      if (p == 0) {
        ++refused;
        continue;
      }
      EXPECT_EQ(p % 8, 0u);
      const std::uint32_t block_size = sys_.read32(p - 4) & ~kAllocated;
      EXPECT_GE(block_size, wanted);
      for (const auto& [q, q_size] : live) {
        const std::uint32_t q_block = sys_.read32(q - 4) & ~kAllocated;
        EXPECT_TRUE(p + block_size - 8 <= q - 8 || q + q_block - 8 <= p - 8) << "overlap";
      }
      live[p] = size;
    } else {
      auto it = live.begin();
      std::advance(it, random() % live.size());
      free(it->first);
      live.erase(it);
      ++frees;
    }
    for (const Block& b : walk()) {
      EXPECT_EQ(b.allocated, live.count(b.address + 8) == 1) << "block " << b.address;
    }
    if (HasFailure()) FAIL() << "at step " << step;
  }
  EXPECT_GT(refused, 10) << "the sequence runs the heap full";
  EXPECT_GT(frees, 50);
  const std::uint32_t lowest = minimum_ever();
  for (const auto& [p, size] : live) free(p);
  const auto blocks = walk();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, kUsable);
  EXPECT_EQ(minimum_ever(), lowest);
}

}  // namespace
}  // namespace kernel_test
