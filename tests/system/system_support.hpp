// Fixture for whole-board tests: boots nivara.elf from reset on the simulated board and gives the
// observations a person at the bench would make (serial messages, LED edges, PWM periods).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/rtos/kernel_view.hpp"
#include "sim/rtos/stack_guard.hpp"
#include "support/command.hpp"

namespace nivara_test {

constexpr sim::Pin kLedPin{'A', 5};
constexpr sim::Pin kPwmPin{'A', 8};

struct Message {
  sim::Picos start = 0;  // end of its first byte's stop bit
  sim::Picos end = 0;    // end of its last byte's stop bit
  std::string text;
};

// Splits the terminal's bytes at every "\n\n" (each status message starts with two line feeds and
// contains no other pair).
std::vector<Message> split_messages(const std::vector<sim::SerialByte>& bytes);

// Builds the message the firmware should send for these values.
std::string expected_message(unsigned led_period, unsigned duty);

// A thread's stack as the kernel placed it: lowest address and size in bytes.
struct ThreadStack {
  std::string name;
  std::uint32_t bottom = 0;
  std::uint32_t size = 0;
};

// The stacks of "LedBlink", "PWMLed" and "UartTransmit", read from their control blocks through
// the thread handles; fails the test if a handle is NULL or a control block names another thread.
std::vector<ThreadStack> thread_stacks(sim::System& system);
// Bytes at the bottom of the stack still holding the kernel's 0xA5 fill: the least the thread has
// had free since it was created.
std::uint32_t stack_free_bytes(sim::System& system, const ThreadStack& stack);

// The machine's own state as bytes, for comparing two runs in one go: simulated time, cycles,
// instructions, the core registers and all of SRAM.
std::string machine_state_bytes(sim::Board& board);

// Appends the bytes of a plain value to `out`.
template <class T>
void append_bytes(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Every test runs with the stack guard on: a store below a thread's stack fails it.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the board for `ms` milliseconds of simulated time; fails the test on a lockup or BKPT.
  void run_ms(double ms);
  void run_until_time(sim::Picos t);
  // Runs until the kernel has started its first thread (the first byte is on its way).
  void boot_to_threads();

  std::uint32_t hal_tick();
  std::uint16_t led_period();
  // Runs until the HAL tick has just advanced (at most one tick of simulated time).
  void run_to_tick_edge();
  // A short clean press: falling edge now, release `hold_ms` later.
  void click(double hold_ms = 2.0);

  std::vector<Message> messages() const { return split_messages(board_.serial_bytes()); }
  std::vector<sim::PinChange> led_changes() const { return board_.pin_changes(kLedPin); }

  sim::Board board_;
  std::unique_ptr<sim::KernelView> kernel_;
  std::unique_ptr<sim::StackGuard> stack_guard_;
};

}  // namespace nivara_test
