// A memory-mapped device: the bus hands it offsets from its base. Returning false means the access
// faults on the chip (the core raises HardFault); a device that merely ignores an access returns
// true and reports the misuse through Diagnostics.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/util/state_archive.hpp"

namespace sim {

class Device {
 public:
  virtual ~Device() = default;
  virtual const char* name() const = 0;
  // `size` is 1, 2 or 4 bytes; `offset` is aligned to it.
  virtual bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) = 0;
  virtual bool write(std::uint32_t offset, unsigned size, std::uint32_t value) = 0;
  // A debugger's look, as a debug probe reads: the value read() would return now, with nothing
  // in the machine changed and nothing reported. Nothing where only a real read can tell: the
  // read itself changes the chip (a data register that pops its FIFO, a flag that reading
  // clears), or the access faults. The default says so for every register.
  virtual std::optional<std::uint32_t> peek(std::uint32_t offset, unsigned size) {
    (void)offset;
    (void)size;
    return std::nullopt;
  }
  // System reset: back to the documented reset values.
  virtual void reset() {}
  // Saves or restores everything the device holds (snapshots of the machine).
  virtual void state(StateArchive& archive) = 0;
  // Fast-forward asks this right after the core made an access in a loop pass. True promises
  // that the same access, made again by a repeat of the pass at any later time before this
  // device's next scheduled event, returns the same value, and that what it changed in the device
  // is either nothing or only what time alone restores before that repeat. The fast-forward then
  // skips the repeats and makes the accesses of the last skipped pass again at their own times.
  // False (the default) is always safe: the pass is simply run.
  virtual bool steady(std::uint32_t offset, unsigned size, bool write) const {
    (void)offset;
    (void)size;
    (void)write;
    return false;
  }
};

}  // namespace sim
