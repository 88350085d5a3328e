// The STM32G070RB's memory map, stated once (RM0454 2.2, "Memory organization", and the
// datasheet's 128 KB flash, 36 KB SRAM): the bus lays its regions out from it, the ELF loader
// checks where an image may load with it, and the debugger's memory-map document is made from it.
#pragma once

#include <cstdint>

namespace sim::memory_map {

constexpr std::uint32_t kFlashBase = 0x0800'0000;
constexpr std::uint32_t kFlashSize = 128 * 1024;
constexpr std::uint32_t kFlashPageSize = 2 * 1024;  // the erase unit
constexpr std::uint32_t kSramBase = 0x2000'0000;
constexpr std::uint32_t kSramSize = 36 * 1024;
// Booting from main flash, flash also answers at 0.
constexpr std::uint32_t kBootAliasBase = 0;

// A block of the map answered by a device or a model rather than by memory.
struct Block {
  std::uint32_t base;
  std::uint32_t size;
  const char* name;
};

// The chip's blocks past flash and SRAM. A model maps its registers inside them; a register no
// model claims reads as zero and is reported.
constexpr Block kSystemMemory{0x1FFF'0000, 0x8000, "system memory"};
constexpr Block kApb{0x4000'0000, 0x1'8000, "APB"};
constexpr Block kAhb{0x4002'0000, 0x4000, "AHB"};
constexpr Block kIoport{0x5000'0000, 0x2000, "IOPORT"};
constexpr Block kPrivatePeripherals{0xE000'0000, 0x10'0000, "private peripheral bus"};
constexpr Block kBlocks[] = {kSystemMemory, kApb, kAhb, kIoport, kPrivatePeripherals};

// The span of the peripheral buses (APB, AHB and IOPORT lie inside it).
constexpr Block kPeripherals{0x4000'0000, 0x2000'0000, "peripherals"};

}  // namespace sim::memory_map
