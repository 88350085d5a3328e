// Guards _sbrk, called inside the boot probe: the heap starts at _end, may end exactly at
// _estack - _Min_Stack_Size, refuses one byte more with ENOMEM without moving, and shrinks on
// negative increments.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "boot_support.hpp"
#include "boot_system.hpp"
#include "sim/sys/system.hpp"

namespace {

constexpr std::uint32_t kRefused = 0xFFFFFFFF;  // (void*)-1
constexpr int kEnomem = 12;

TEST(BootSbrk, GrowsToTheFixedLimitAndNoFurther) {
  sim::System system;
  system.load_elf(boot::firmware_file("tests/boot_probe.elf"));
  ASSERT_NO_FATAL_FAILURE(boot::run_to_main(system));

  const std::uint32_t end = system.address_of("_end");
  const std::uint32_t limit = system.address_of("_estack") - system.address_of("_Min_Stack_Size");
  ASSERT_EQ(limit, 0x20008C00u);
  const std::uint32_t heap_end = system.address_of("__sbrk_heap_end");
  EXPECT_EQ(system.read32(heap_end), 0u);  // in .bss, untouched before the first call

  auto sbrk = [&](std::int64_t incr) {
    const std::uint32_t arg[] = {static_cast<std::uint32_t>(incr)};
    return system.call("_sbrk", arg);
  };
  const std::uint32_t room = limit - end;
  struct Step {
    const char* what;
    std::int64_t incr;
    std::uint32_t result;
    std::uint32_t end_after;
    int err;  // errno after the call (cleared before each)
  };
  const Step steps[] = {
      {"first call reports _end", 0, end, end, 0},
      {"one byte past the limit", room + 1, kRefused, end, kEnomem},
      {"exactly up to the limit", room, end, limit, 0},
      {"one byte more at the limit", 1, kRefused, limit, kEnomem},
      {"negative increment shrinks", -0x100, limit, limit - 0x100, 0},
      {"a smaller request fits again", 0xF8, limit - 0x100, limit - 8, 0},
      {"past the limit by one again", 9, kRefused, limit - 8, kEnomem},
      {"decrement wrapping below 0 is refused", INT32_MIN, kRefused, limit - 8, kEnomem},
      {"the rest up to the limit", 8, limit - 8, limit, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    system.call("probe_clear_errno");
    EXPECT_EQ(sbrk(step.incr), step.result);
    EXPECT_EQ(static_cast<int>(system.call("probe_errno")), step.err);
    EXPECT_EQ(system.read32(heap_end), step.end_after);
    EXPECT_EQ(sbrk(0), step.end_after);  // and _sbrk(0) agrees without moving it
  }
}

// The allocator above it: memory comes from between _end and the limit, and an exhausted heap
// gives a null result rather than memory past the limit.
TEST(BootSbrk, AllocatorReturnsNullWhenTheHeapIsExhausted) {
  sim::System system;
  system.load_elf(boot::firmware_file("tests/boot_probe.elf"));
  ASSERT_NO_FATAL_FAILURE(boot::run_to_main(system));
  const std::uint32_t end = system.address_of("_end");
  const std::uint32_t limit = system.address_of("_estack") - system.address_of("_Min_Stack_Size");
  auto malloc = [&](std::uint32_t bytes) {
    const std::uint32_t arg[] = {bytes};
    return system.call("probe_malloc", arg);
  };

  const std::uint32_t first = malloc(0x100);
  EXPECT_GE(first, end);
  EXPECT_LE(first + 0x100, limit);
  EXPECT_EQ(malloc(limit - boot::kSramBase), 0u);  // more than the whole heap could ever hold
  const std::uint32_t second = malloc(0x100);
  EXPECT_GE(second, first + 0x100);
  EXPECT_LE(second + 0x100, limit);
}

}  // namespace
