// Guards the device layer's NVIC functions, run in the boot probe against the simulated NVIC and
// SCB: which priority byte each number lands in, the 2-bit encoding, and the enable/pending lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "boot_support.hpp"
#include "boot_system.hpp"
#include "sim/sys/system.hpp"

namespace {

constexpr std::uint32_t kIpr0 = 0xE000E400, kShpr2 = 0xE000ED1C, kShpr3 = 0xE000ED20;
constexpr std::uint32_t kIser = 0xE000E100, kIspr = 0xE000E200;

struct PriorityCase {
  const char* name;
  int irqn;
  std::uint32_t priority;
  std::uint32_t word;  // register holding the byte
  unsigned lane;       // byte within it
  std::uint32_t byte;  // as stored
};
void PrintTo(const PriorityCase& c, std::ostream* os) {
  *os << c.name;
}

const PriorityCase kPriorities[] = {
    {"exti4_15_lowest", 7, 3, kIpr0 + 4, 3, 0xC0},
    {"tim6_highest", 17, 0, kIpr0 + 16, 1, 0x00},
    {"tim6_four_wraps_to_0", 17, 4, kIpr0 + 16, 1, 0x00},
    {"wwdg_1", 0, 1, kIpr0, 0, 0x40},
    {"usart3_4_2", 29, 2, kIpr0 + 28, 1, 0x80},
    {"priority_ff_keeps_two_bits", 28, 0xFF, kIpr0 + 28, 0, 0xC0},
    {"svcall", -5, 2, kShpr2, 3, 0x80},
    {"pendsv", -2, 3, kShpr3, 2, 0xC0},
    {"systick", -1, 1, kShpr3, 3, 0x40},
};

class BootNvicPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(BootNvicPriority, StoresTheTopTwoBitsOfItsOwnByteOnly) {
  const PriorityCase& c = GetParam();
  sim::System system;
  system.load_elf(boot::firmware_file("tests/boot_probe.elf"));
  ASSERT_NO_FATAL_FAILURE(boot::run_to_main(system));

  // Every implemented neighbour at priority 1 first, so a write to the wrong lane shows.
  system.write32(c.word, 0x40404040);
  const std::uint32_t before = system.read32(c.word);
  const std::uint32_t args[] = {static_cast<std::uint32_t>(c.irqn), c.priority};
  system.call("probe_nvic_set_priority", args);
  const std::uint32_t lane_mask = 0xFFu << (8 * c.lane);
  EXPECT_EQ(system.read32(c.word), (before & ~lane_mask) | c.byte << (8 * c.lane));

  const std::uint32_t get[] = {static_cast<std::uint32_t>(c.irqn)};
  EXPECT_EQ(system.call("probe_nvic_get_priority", get), c.byte >> 6);
}

INSTANTIATE_TEST_SUITE_P(Numbers, BootNvicPriority, ::testing::ValuesIn(kPriorities),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootNvic, EnableAndPendingLinesPerIrq) {
  sim::System system;
  system.load_elf(boot::firmware_file("tests/boot_probe.elf"));
  ASSERT_NO_FATAL_FAILURE(boot::run_to_main(system));
  auto line = [&](std::uint32_t op, int irqn) {
    const std::uint32_t args[] = {op, static_cast<std::uint32_t>(irqn)};
    return system.call("probe_nvic_line", args);
  };
  // Pending while disabled: nothing is taken, the bit reads back, clearing removes it.
  line(2, 17);
  EXPECT_EQ(system.read32(kIspr), 1u << 17);
  EXPECT_EQ(line(4, 17), 1u);
  line(3, 17);
  EXPECT_EQ(system.read32(kIspr), 0u);
  EXPECT_EQ(line(4, 17), 0u);

  line(0, 7);
  line(0, 17);
  EXPECT_EQ(system.read32(kIser), 1u << 7 | 1u << 17);
  EXPECT_EQ(line(5, 7), 1u);
  line(1, 7);
  EXPECT_EQ(system.read32(kIser), 1u << 17);
  EXPECT_EQ(line(5, 7), 0u);
  // Core exceptions have no line: asking changes nothing.
  line(0, -1);
  line(2, -2);
  EXPECT_EQ(system.read32(kIser), 1u << 17);
  EXPECT_EQ(system.read32(kIspr), 0u);
}

}  // namespace
