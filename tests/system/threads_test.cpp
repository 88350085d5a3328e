// Guards the start-up story seen from outside: the three threads as the kernel holds them, a
// failed set-up step that leaves the board silent and dark, and every thread's stack headroom.
#include <string>

#include "system_support.hpp"

namespace nivara_test {
namespace {

using Threads = BoardTest;

TEST_F(Threads, KernelHoldsThreeThreadsWith512ByteStacksAtNormalPriority) {
  boot_to_threads();
  constexpr std::uint32_t kPriorityField = 44;  // kernel::Task::priority_
  const auto stacks = thread_stacks(board_);
  ASSERT_EQ(stacks.size(), 3u);
  for (const auto& stack : stacks) {
    SCOPED_TRACE(stack.name);
    EXPECT_EQ(stack.size, 512u);
    // The kernel heap's block header just below the stack: 512 bytes plus the header, in use.
    EXPECT_EQ(board_.read32(stack.bottom - 4), 0x8000'0000u | 520u);
    const std::string handle = stack.name + "Handle";
    const std::uint32_t task = board_.read32(board_.address_of(handle));
    EXPECT_EQ(board_.read32(task + kPriorityField), 24u);
  }
}

// The deepest stack use of the system: "UartTransmit" inside the C library's formatting. A task
// switch never lands there (formatting ends a fraction of a millisecond into the thread's turn,
// the next switch comes at the next kernel tick), but an interrupt can: the button's, stacking
// its frame on the thread's stack. The frame must still fit, with room to spare.
TEST_F(Threads, InterruptAtTheDeepestPointOfFormattingStillFits) {
  boot_to_threads();
  run_ms(100);
  const auto format =
      board_.symbol("siprintf") ? board_.symbol("siprintf") : board_.symbol("sprintf");
  ASSERT_TRUE(format.has_value());
  const std::uint32_t entry = format->address & ~1u;
  const auto in_thread = [&] { return (board_.xpsr() & 0x3Fu) == 0; };

  // Step through one formatting call to find its deepest point.
  ASSERT_EQ(board_.run_to(entry, sim::picos_from_ms(400)).kind, sim::StopKind::kAddress);
  const std::uint32_t sp_entry = board_.reg(sim::kSP);
  const std::uint32_t back = board_.reg(sim::kLR) & ~1u;
  std::uint32_t sp_min = sp_entry;
  std::uint32_t pc_min = entry;
  for (int steps = 0; board_.reg(sim::kPC) != back || !in_thread(); ++steps) {
    ASSERT_LT(steps, 100'000);
    board_.step();
    if (in_thread() && board_.reg(sim::kSP) < sp_min) {
      sp_min = board_.reg(sim::kSP);
      pc_min = board_.reg(sim::kPC);
    }
  }
  EXPECT_GT(sp_entry - sp_min, 400u) << "the formatting's own depth";

  // In the next message, press the button right there.
  ASSERT_EQ(board_.run_to(entry, sim::picos_from_ms(400)).kind, sim::StopKind::kAddress);
  for (int steps = 0;
       !(in_thread() && board_.reg(sim::kPC) == pc_min && board_.reg(sim::kSP) == sp_min);
       ++steps) {
    ASSERT_LT(steps, 100'000);
    board_.step();
  }
  board_.press_button();
  run_ms(2);
  board_.release_button();
  EXPECT_EQ(led_period(), 400) << "the interrupt ran";

  const auto stacks = thread_stacks(board_);
  ASSERT_EQ(stacks.size(), 3u);
  const ThreadStack& uart = stacks[2];
  const std::uint32_t free = stack_free_bytes(board_, uart);
  EXPECT_LE(free, sp_min - 32 - uart.bottom) << "the frame went below the formatting's depth";
  EXPECT_GE(free, 16u);
  RecordProperty("UartTransmit_stack_free", static_cast<int>(free));
  EXPECT_EQ(board_.read32(uart.bottom - 4), 0x8000'0000u | 520u);
  run_ms(700);
  EXPECT_EQ(messages().back().text, expected_message(400, 0));
}

// Each ready flag that never comes stops the set-up in Error_Handler: no thread ever runs, so
// the terminal stays empty and the LED dark.
class SetUpFailure : public BoardTest,
                     public ::testing::WithParamInterface<bool sim::FaultKnobs::*> {};

TEST_P(SetUpFailure, BoardStaysSilentAndDark) {
  board_.faults().*GetParam() = true;
  board_.reset();
  run_ms(5500);  // the clock switch is given 5 s
  EXPECT_TRUE(board_.serial_bytes().empty());
  EXPECT_TRUE(led_changes().empty());
  EXPECT_FALSE(board_.led_on());
  EXPECT_EQ(board_.primask() & 1u, 1u);
  const std::uint32_t trap = board_.address_of("Error_Handler") & ~1u;
  const std::uint32_t pc = board_.reg(sim::kPC);
  EXPECT_GE(pc, trap);
  EXPECT_LT(pc, trap + board_.symbol("Error_Handler")->size);
}

std::string knob_name(const ::testing::TestParamInfo<bool sim::FaultKnobs::*>& info) {
  static constexpr const char* kNames[] = {"PllNeverLocks", "ClockSwitchNeverCompletes",
                                           "UsartNeverAcknowledges"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Knobs, SetUpFailure,
                         ::testing::Values(&sim::FaultKnobs::pll_never_locks,
                                           &sim::FaultKnobs::clock_switch_never_completes,
                                           &sim::FaultKnobs::usart_teack_never_set),
                         knob_name);

}  // namespace
}  // namespace nivara_test
