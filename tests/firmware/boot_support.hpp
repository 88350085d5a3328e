// Helpers shared by the boot tests: image paths, the ELF section headers (the loader keeps only
// segments and symbols), the vector-table layout the start-up code must produce.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/elf/elf.hpp"

namespace boot {

inline constexpr std::uint32_t kFlashBase = 0x0800'0000;
inline constexpr std::uint32_t kSramBase = 0x2000'0000;
inline constexpr std::uint32_t kSramSize = 36 * 1024;
inline constexpr std::uint32_t kEstack = 0x2000'9000;
inline constexpr std::uint32_t kVectorCount = 46;

// build/firmware/<relative>, e.g. "nivara.elf" or "tests/boot_probe.elf".
std::string firmware_file(std::string_view relative);

struct ElfSection {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t addr = 0;
  std::uint32_t size = 0;
  std::uint32_t align = 0;
};
// Section headers of an ELF32 file; throws std::runtime_error with the path on a bad file.
std::vector<ElfSection> read_sections(const std::string& path);
const ElfSection* find_section(const std::vector<ElfSection>& sections, std::string_view name);

// Symbol value; fails the calling test (and returns 0) if the image lacks it.
std::uint32_t symbol_value(const sim::ElfImage& image, std::string_view name);

// Bytes of the image at a flash address, from its loadable segments (as programmed into flash).
std::vector<std::uint8_t> flash_bytes(const sim::ElfImage& image, std::uint32_t address,
                                      std::uint32_t length);

// What each vector entry must hold: the handler's name, "" for a reserved 0 slot. Entry 0 is
// the stack pointer and Reset_Handler is entry 1.
struct VectorSlot {
  unsigned entry;
  std::string_view name;
  enum class Binding { kReserved, kStack, kReset, kOwn, kDefault } binding;
};
const std::vector<VectorSlot>& vector_slots();

}  // namespace boot
