// The flash read path as the core's instruction fetches see it (RM0454, "Embedded flash memory":
// read access latency, prefetch buffer, instruction cache). The array is read 64 bits (8 bytes,
// four 16-bit instructions) at a time, LATENCY wait states a read. Sequential execution inside a
// line costs nothing more; the next line costs LATENCY unless the prefetch buffer (PRFTEN) read it
// ahead. A non-sequential fetch (taken branch, exception entry or return) costs LATENCY unless its
// line is the one being executed, the prefetched one, or in the instruction cache (ICEN, on from
// reset), whose hit fetches with no wait state.
//
// Model choices (docs/hardware/flash.md): the cache holds the two lines (16 bytes) most recently
// fetched, least recently used out; the prefetch of the next line always completes before it is
// needed (LATENCY + 1 cycles against at least four instructions); data loads from flash keep
// their LATENCY (the cache is for instructions). The lines a sequential run crosses are counted
// at its end, the next non-sequential fetch: with PRFTEN = 0 their wait states are charged there,
// so a run's total is exact while an access inside it may see them a few instructions early.
#pragma once

#include <cstdint>

#include "sim/util/state_archive.hpp"

namespace sim {

class FlashAccelerator {
 public:
  static constexpr std::uint32_t kNoLine = 0xFFFF'FFFF;

  // ICEN and PRFTEN of FLASH_ACR. Switching the cache off empties it.
  void configure(bool cache, bool prefetch) {
    cache_ = cache;
    prefetch_ = prefetch;
    if (!cache_) lines_[0] = lines_[1] = kNoLine;
  }
  void reset() { lines_[0] = lines_[1] = run_ = kNoLine; }

  // A non-sequential instruction fetch from flash at `target`, the last instruction fetched
  // before it at `from` (kNoLine when that was not in flash): the number of array reads that had
  // to wait, the sequential run's lines included.
  [[gnu::always_inline]] unsigned jump(std::uint32_t from, std::uint32_t target) {
    const std::uint32_t to_line = target >> 3;
    if (from == kNoLine) {
      const bool hit = cache_ && (lines_[0] == to_line || lines_[1] == to_line);
      touch(to_line);
      run_ = to_line;
      return hit ? 0 : 1;
    }
    const std::uint32_t from_line = from >> 3;
    unsigned waits = 0;
    if (run_ != kNoLine && from_line >= run_) {
      const std::uint32_t span = from_line - run_;
      if (span != 0) {
        // Only the line after the run's first can still be in the cache: every later one is new.
        const bool next_cached = cache_ && lines_[1] == run_ + 1;
        if (!prefetch_) waits += span - (next_cached ? 1 : 0);
        if (cache_) {
          lines_[1] = span >= 2 ? from_line - 1 : run_;
          lines_[0] = from_line;
        }
      }
    } else {
      touch(from_line);
    }
    const bool hit = to_line == from_line || (prefetch_ && to_line == from_line + 1) ||
                     (cache_ && (lines_[0] == to_line || lines_[1] == to_line));
    if (!hit) ++waits;
    touch(to_line);
    run_ = to_line;
    return waits;
  }
  // Execution leaves flash (a jump to SRAM): the next fetch from flash starts a new run.
  [[gnu::always_inline]] void leave() { run_ = kNoLine; }

  void state(StateArchive& archive) { archive(lines_, run_, cache_, prefetch_); }
  bool operator==(const FlashAccelerator&) const = default;

 private:
  [[gnu::always_inline]] void touch(std::uint32_t line) {
    if (!cache_ || lines_[0] == line) return;
    lines_[1] = lines_[0];
    lines_[0] = line;
  }

  std::uint32_t lines_[2] = {kNoLine, kNoLine};  // [0] most recently used
  std::uint32_t run_ = kNoLine;                  // the line the current sequential run began in
  bool cache_ = true;
  bool prefetch_ = false;
};

}  // namespace sim
