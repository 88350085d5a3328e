// Exact fast-forward of steady loops: the bookkeeping the core keeps while it looks for a loop
// whose passes leave the machine as they found it (the logic is in fast_forward.cpp).
//
// A loop head is the target of a taken backward branch seen again. From one visit of the head to
// the next the core records a pass: the registers and flags at its start, the old contents of
// every SRAM byte it stores to (a store log, not a copy of RAM) and every device access with its
// cycle, each of which its model must declare steady (Device::steady). A pass proves itself when
// it ends at the head with the same registers, flags and special registers, every logged byte
// back at its old value, no device access refused, and nothing having asked the core to stop (an
// exception state change, an event scheduled by a device, a fault). Then every further pass would
// repeat it exactly until the next scheduled event, so the core adds whole passes' cycles and
// instructions up to, never past, the run's stop, makes the device accesses of the last skipped
// pass again at their own times (they leave the models exactly as that pass would), and runs on.
// A failed attempt backs the loop head off, and repeated failures back the search off, so a loop
// that never settles costs nothing measurable.
#pragma once

#include <array>
#include <cstdint>

#include "sim/cpu/flash_accelerator.hpp"

namespace sim {

struct FastForwardStats {
  std::uint64_t skipped_cycles = 0;
  std::uint64_t skipped_instructions = 0;
  std::uint64_t skips = 0;     // passes proved and skipped past
  std::uint64_t failures = 0;  // recorded passes that did not repeat
};

namespace detail {

struct FastForwardState {
  static constexpr unsigned kRecentTargets = 4;
  static constexpr unsigned kMaxStores = 64;
  static constexpr unsigned kMaxDeviceAccesses = 16;
  static constexpr std::uint64_t kMaxPassInstructions = 4096;
  // A watch that finds nothing to skip in this many instructions counts as a failure.
  static constexpr std::uint64_t kWatchBudget = 65536;
  // Back-off: a loop head that failed k times is retried kRetryCycles << (k - 1) cycles later;
  // after kFreeFailures failures in a row anywhere, watching itself pauses the same way.
  static constexpr std::uint64_t kRetryCycles = 256;
  static constexpr unsigned kMaxShift = 16;
  static constexpr unsigned kFreeFailures = 8;
  static constexpr unsigned kBackoffSlots = 32;

  struct Snapshot {
    std::array<std::uint32_t, 15> r;
    std::uint32_t apsr, ipsr, other_sp;
    bool t, primask, npriv, spsel, psp_active, event_register;
    FlashAccelerator flash;  // a pass must leave the flash lines as it found them
    bool operator==(const Snapshot&) const = default;
  };
  struct Store {
    std::uint32_t offset;
    std::uint32_t old;
    unsigned size;
  };
  struct Access {
    std::uint32_t address;
    std::uint32_t value;
    std::uint64_t cycle;
    unsigned size;
    bool write;
  };
  struct Backoff {
    std::uint32_t target = 1;  // odd: no loop head
    unsigned failures = 0;
    std::uint64_t retry_at = 0;
  };

  // The user's switch and the observers holding it off.
  bool enabled = true;
  unsigned holds = 0;

  // Watching: the run loop's variant that sees backward branches. A watch lasts across
  // execute() calls until it skips or backs off, so its budget and back-off hold for loops
  // interrupted more often than the budget's length.
  std::uint64_t watch_from = 0;   // cycle before which the plain loop runs
  std::uint64_t watch_start = 0;  // instructions executed when this watch began
  bool watch_restart = true;      // the next watch begins afresh (after a skip or a back-off)
  bool slice_done = false;        // skipped in this execute(): the rest is under one pass
  unsigned failures_in_row = 0;
  std::array<std::uint32_t, kRecentTargets> recent{1, 1, 1, 1};
  unsigned next_recent = 0;
  std::array<Backoff, kBackoffSlots> backoff{};

  // The pass being recorded.
  bool recording = false;
  std::uint32_t head = 0;
  std::uint64_t start_cycles = 0;
  std::uint64_t start_instructions = 0;
  Snapshot start{};
  std::array<Store, kMaxStores> stores{};
  unsigned store_count = 0;
  std::array<Access, kMaxDeviceAccesses> accesses{};
  unsigned access_count = 0;

  FastForwardStats stats;
};

}  // namespace detail
}  // namespace sim
