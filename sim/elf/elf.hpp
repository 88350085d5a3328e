// ELF32 little-endian ARM executables: the loadable segments by physical address and the symbol
// table. Anything else is rejected with one line naming the file and the problem.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Thrown for every unusable image; what() is "<file>: <problem>", one line.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Segment {
  std::uint32_t paddr = 0;
  std::vector<std::uint8_t> bytes;  // file contents; memsz beyond it is zero-filled
  std::uint32_t memsz = 0;
};

struct Symbol {
  std::string name;
  std::uint32_t address = 0;  // st_value (Thumb functions keep bit 0 set)
  std::uint32_t size = 0;
  std::uint8_t type = 0;  // STT_* of st_info
  std::uint8_t bind = 0;  // STB_* of st_info
};

struct ElfImage {
  std::string path;
  std::uint32_t entry = 0;
  std::vector<Segment> segments;
  std::vector<Symbol> symbols;

  std::optional<Symbol> find(std::string_view name) const;
};

// Images are regular files of at most this size (the firmware's, debug data included, is well
// under a megabyte; the chip's flash holds 128 KB).
constexpr std::size_t kMaxImageBytes = 32 * 1024 * 1024;

// Reads and checks an image: ELF32, little-endian, EM_ARM, executable, PT_LOAD segments inside
// flash or SRAM, a vector table at the start of flash.
ElfImage load_elf_file(const std::string& path);
// Same checks on bytes already in memory; `name` is used in error messages.
ElfImage parse_elf(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace sim
