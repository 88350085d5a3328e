// Shared fixture of the whole-board tests.
#include "system_support.hpp"

#include <sys/wait.h>
#include <array>
#include <cstdio>

#include "sim/rtos/kernel_view.hpp"

namespace nivara_test {

std::vector<Message> split_messages(const std::vector<sim::SerialByte>& bytes) {
  std::vector<Message> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool starts =
        bytes[i].value == '\n' && i + 1 < bytes.size() && bytes[i + 1].value == '\n';
    if (starts || out.empty()) out.push_back(Message{bytes[i].time, bytes[i].time, {}});
    out.back().text.push_back(static_cast<char>(bytes[i].value));
    out.back().end = bytes[i].time;
  }
  return out;
}

std::string expected_message(unsigned led_period, unsigned duty) {
  char text[64];
  std::snprintf(text, sizeof text, "\n\nLD4 Periyodu = %4u ms.\nPWM Duty Cycle = %%%3u", led_period,
                duty);
  return text;
}

// Task names and stacks come from the kernel's debug table, so nothing here knows its records.
std::vector<ThreadStack> thread_stacks(sim::System& system) {
  const sim::KernelView kernel(system);
  EXPECT_TRUE(kernel.present()) << "the image exports no kernel debug table";
  const std::vector<sim::KernelTask> tasks = kernel.tasks();
  static constexpr struct {
    const char* name;
    const char* handle;
    const char* attributes;
  } kThreads[] = {
      {"LedBlink", "LedBlinkHandle", "LedBlink_attributes"},
      {"PWMLed", "PWMLedHandle", "PWMLed_attributes"},
      {"UartTransmit", "UartTransmitHandle", "UartTransmit_attributes"},
  };
  std::vector<ThreadStack> stacks;
  for (const auto& thread : kThreads) {
    const std::uint32_t task = system.read32(system.address_of(thread.handle));
    EXPECT_NE(task, 0u) << thread.handle;
    if (task == 0) continue;
    std::string name;
    for (const sim::KernelTask& t : tasks)
      if (t.tcb == task) name = t.name;
    EXPECT_EQ(name, thread.name) << "the handle names the task";
    // stack_size sits after name, attr_bits, cb_mem, cb_size and stack_mem.
    const std::uint32_t size = system.read32(system.address_of(thread.attributes) + 20);
    stacks.push_back(ThreadStack{thread.name, kernel.stack_of(task).first, size});
  }
  return stacks;
}

std::uint32_t stack_free_bytes(sim::System& system, const ThreadStack& stack) {
  std::uint32_t n = 0;
  while (n < stack.size && system.read8(stack.bottom + n) == 0xA5) ++n;
  return n;
}

void BoardTest::SetUp() {
  board_.load_elf(NIVARA_FIRMWARE_DIR "/nivara.elf");
  board_.reset();
  kernel_ = std::make_unique<sim::KernelView>(board_);
  ASSERT_TRUE(kernel_->present()) << "nivara.elf exports no kernel debug table";
  stack_guard_ = std::make_unique<sim::StackGuard>(board_, *kernel_, stderr);
}

void BoardTest::TearDown() {
  EXPECT_EQ(stack_guard_->violations(), 0u) << "a thread stored below its stack (see stderr)";
}

void BoardTest::run_until_time(sim::Picos t) {
  if (t <= board_.now()) return;
  const sim::StopReason stop = board_.run_for(t - board_.now());
  ASSERT_EQ(stop.kind, sim::StopKind::kTimeLimit) << stop.describe();
}

void BoardTest::run_ms(double ms) {
  run_until_time(board_.now() + static_cast<sim::Picos>(ms * 1e9));
}

void BoardTest::boot_to_threads() {
  const sim::StopReason stop =
      board_.run_to(board_.address_of("StartUartTransmit") & ~1u, sim::picos_from_ms(200));
  ASSERT_EQ(stop.kind, sim::StopKind::kAddress) << stop.describe();
}

std::uint32_t BoardTest::hal_tick() {
  return board_.read32(board_.address_of("uwTick"));
}
std::uint16_t BoardTest::led_period() {
  return board_.read16(board_.address_of("led_period"));
}

void BoardTest::run_to_tick_edge() {
  const std::uint32_t address = board_.address_of("uwTick");
  const std::uint32_t start = board_.read32(address);
  const sim::StopReason stop =
      board_.run_until([&] { return board_.read32(address) != start; }, sim::picos_from_ms(2));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
}

void BoardTest::click(double hold_ms) {
  board_.press_button();
  run_ms(hold_ms);
  board_.release_button();
}

std::string machine_state_bytes(sim::Board& board) {
  std::string out;
  append_bytes(out, board.now());
  append_bytes(out, board.cycles());
  append_bytes(out, board.instructions());
  for (unsigned n = 0; n < 16; ++n) append_bytes(out, board.reg(n));
  append_bytes(out, board.xpsr());
  append_bytes(out, board.msp());
  append_bytes(out, board.psp());
  append_bytes(out, board.primask());
  append_bytes(out, board.control());
  const auto sram = board.bus().sram();
  out.append(sram.begin(), sram.end());
  return out;
}

}  // namespace nivara_test
