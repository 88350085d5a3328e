// Guards the start-up story seen from outside: the three threads as the kernel holds them, a
// failed set-up step that leaves the board silent and dark, and every thread's stack headroom.
#include <array>

#include "system_support.hpp"

namespace nivara_test {
namespace {

using Threads = BoardTest;

TEST_F(Threads, KernelHoldsThreeThreadsWith512ByteStacksAtNormalPriority) {
  boot_to_threads();
  constexpr std::uint32_t kPriorityField = 44;  // kernel::Task::priority_
  const auto stacks = thread_stacks(board);
  ASSERT_EQ(stacks.size(), 3u);
  for (const auto& stack : stacks) {
    SCOPED_TRACE(stack.name);
    EXPECT_EQ(stack.size, 512u);
    // The kernel heap's block header just below the stack: 512 bytes plus the header, in use.
    EXPECT_EQ(board.read32(stack.bottom - 4), 0x8000'0000u | 520u);
    const std::string handle = stack.name + "Handle";
    const std::uint32_t task = board.read32(board.address_of(handle));
    EXPECT_EQ(board.read32(task + kPriorityField), 24u);
  }
}

// Each ready flag that never comes stops the set-up in Error_Handler: no thread ever runs, so
// the terminal stays empty and the LED dark.
class SetUpFailure : public BoardTest,
                     public ::testing::WithParamInterface<bool sim::FaultKnobs::*> {};

TEST_P(SetUpFailure, BoardStaysSilentAndDark) {
  board.faults().*GetParam() = true;
  board.reset();
  run_ms(1500);
  EXPECT_TRUE(board.serial_bytes().empty());
  EXPECT_TRUE(led_changes().empty());
  EXPECT_FALSE(board.led_on());
  EXPECT_EQ(board.primask() & 1u, 1u);
  const std::uint32_t trap = board.address_of("Error_Handler") & ~1u;
  const std::uint32_t pc = board.reg(sim::kPC);
  EXPECT_GE(pc, trap);
  EXPECT_LT(pc, trap + board.symbol("Error_Handler")->size);
}

INSTANTIATE_TEST_SUITE_P(Knobs, SetUpFailure,
                         ::testing::Values(&sim::FaultKnobs::pll_never_locks,
                                           &sim::FaultKnobs::clock_switch_never_completes,
                                           &sim::FaultKnobs::usart_teack_never_set,
                                           &sim::FaultKnobs::adc_never_ready));

}  // namespace
}  // namespace nivara_test
