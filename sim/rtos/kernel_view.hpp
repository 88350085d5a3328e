// The firmware kernel seen from outside: its debug table (`kernel_debug_table` in the image) says
// where the task chain, the running task and each task's name, stack and saved frame are, so
// nothing here knows the kernel's records. The debugger lists tasks as threads from it; the stack
// guard checks stores against the running task's stack.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sys/system.hpp"

namespace sim {

struct KernelTask {
  std::uint32_t tcb = 0;  // address of the control block
  std::uint32_t number = 0;
  std::string name;
  std::string state;  // "running", "ready", "delayed", "blocked", "suspended"
  std::uint32_t priority = 0;
  std::uint32_t saved_sp = 0;
  std::uint32_t stack_low = 0;   // lowest address of the stack
  std::uint32_t stack_high = 0;  // one past the highest
  bool running = false;
};

class KernelView {
 public:
  // Core registers 0-15 and xPSR (16), as a task's saved frame holds them.
  using Frame = std::array<std::uint32_t, 17>;

  explicit KernelView(System& system);

  // True when the image exports a debug table of a version this reader knows.
  bool present() const { return table_.has_value(); }
  // True once the scheduler has started (tasks run, the current task is real).
  bool started() const;
  // Every task, oldest first; empty before the first is created or without a table. A chain
  // that does not make sense (a loop, an address outside SRAM) ends the list where it breaks.
  std::vector<KernelTask> tasks() const;
  // The running task's control block (0 if none), and where the kernel keeps its address.
  std::uint32_t current_tcb() const;
  std::uint32_t current_slot() const { return table_ ? table_->current_task : 0; }
  // The stack bounds of the task with control block `tcb` (low, high).
  std::pair<std::uint32_t, std::uint32_t> stack_of(std::uint32_t tcb) const;
  // The registers of a switched-out task from its saved frame; nullopt if it cannot be read.
  std::optional<Frame> saved_frame(const KernelTask& task) const;
  // Bytes at the bottom of a task's stack never written since it was filled (0xA5).
  std::uint32_t unused_stack(const KernelTask& task) const;

 private:
  struct Table {
    std::uint32_t task_chain, current_task, gate, ready_lists, delayed_list, blocked_list;
    std::uint32_t ready_count, list_size;
    std::uint32_t name, name_size, saved_sp, stack_low, stack_high, state_list, next, number,
        priority, frame_words;
    std::array<std::uint8_t, 16> frame_registers;
  };
  bool read32(std::uint32_t address, std::uint32_t& value) const;
  std::string state_of(std::uint32_t list, bool running) const;

  System& system_;
  std::optional<Table> table_;
};

}  // namespace sim
