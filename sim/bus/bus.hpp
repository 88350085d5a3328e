// The STM32G070 memory map as the core sees it: flash (aliased at 0), SRAM, and peripheral regions
// dispatched to devices. Addresses no device claims are answered by an unimplemented-region device
// that reports each register once; addresses outside the chip's map fault.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/bus/device.hpp"
#include "sim/bus/diagnostics.hpp"
#include "sim/bus/memory_map.hpp"

namespace sim {

class Scheduler;

class Bus {
 public:
  static constexpr std::uint32_t kFlashBase = memory_map::kFlashBase;
  static constexpr std::uint32_t kFlashSize = memory_map::kFlashSize;
  static constexpr std::uint32_t kSramBase = memory_map::kSramBase;
  static constexpr std::uint32_t kSramSize = memory_map::kSramSize;

  // Where `address` lies in flash, seen at kFlashBase or through its alias at 0 (boot from main
  // flash); nothing for any other address.
  static constexpr std::optional<std::uint32_t> flash_offset(std::uint32_t address) {
    if (address - kFlashBase < kFlashSize) return address - kFlashBase;
    if (address < kFlashSize) return address;
    return std::nullopt;
  }

  explicit Bus(Diagnostics& diagnostics);
  ~Bus();

  // Claims [base, base + size) for `device`; the device sees offsets from `base`.
  void map(std::uint32_t base, std::uint32_t size, Device& device);

  // Data accesses as the core makes them; false = the access faults (unmapped, or refused).
  // The caller brings the scheduler's clock up to the current cycle before a device access (the
  // core does, Cpu::sync_time); the bus passes the access on as it stands.
  bool read(std::uint32_t address, unsigned size, std::uint32_t& value);
  bool write(std::uint32_t address, unsigned size, std::uint32_t value);
  // The same for an address the caller knows is aligned to `size` and outside flash and SRAM (the
  // core's device path, which has made those checks already).
  bool device_read(std::uint32_t address, unsigned size, std::uint32_t& value);
  bool device_write(std::uint32_t address, unsigned size, std::uint32_t value);

  // Device::steady() of the device at `address`, for the access just made there; false for
  // flash, SRAM and unmodelled blocks.
  bool steady(std::uint32_t address, unsigned size, bool write);

  // Flash and SRAM only, without side effects (disassembly, traces); false elsewhere.
  bool peek(std::uint32_t address, unsigned size, std::uint32_t& value) const;
  // A debugger's look at a device register (Device::peek): nothing where only a real read can
  // tell, or nothing answers there. The unimplemented blocks read as zero, unreported.
  std::optional<std::uint32_t> peek_device(std::uint32_t address, unsigned size);
  // True when an access of `size` bytes at `address` reaches flash, SRAM or a device (it may
  // still be refused by the device).
  bool mapped(std::uint32_t address, unsigned size) const;
  // What answers at `address`: "flash", "SRAM", a device name, "unimplemented <block>", "unmapped".
  std::string describe(std::uint32_t address) const;

  // The arrays behind flash and SRAM (the core reads them directly). Each is followed by a few
  // guard bytes of UDF halfwords outside the span.
  std::span<std::uint8_t> flash();
  std::span<std::uint8_t> sram();

  // SRAM and every mapped device, in mapping order (snapshots of the machine). Flash is not
  // machine state: only a debugger's load changes it.
  void state(StateArchive& archive);

  // Calls reset() on every mapped device (system reset).
  void reset_devices();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
