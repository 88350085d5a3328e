// Flash and RAM of a linked image per part (application, HAL, kernel, start-up, C library, compiler
// runtime), read from the GNU ld map file: every input section is charged to the part its object
// or archive belongs to, and the gaps ld leaves for alignment to a part of their own, so that the
// parts add up to the image.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace size {

// A map file that cannot be read or is not a GNU ld map; what() is "<file>: <problem>".
class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Part {
  kApplication,
  kHal,
  kKernel,
  kStartup,
  kCLibrary,
  kCompilerRuntime,
  kFill,   // alignment gaps between and at the ends of sections, linker stubs
  kOther,  // objects of none of the above (none in nivara.elf)
};
constexpr std::size_t kPartCount = 8;

std::string_view part_title(Part part);  // "application", "start-up and vector table", ...
std::string_view part_key(Part part);    // "application", "startup", ... (bench figure names)

// Which part an input file of the link (as the map names it) belongs to.
Part classify(std::string_view file);

struct PartSize {
  std::uint32_t flash = 0;  // bytes stored in flash (code, constants, the .data load image)
  std::uint32_t ram = 0;    // bytes of static RAM (.data and .bss)
};

struct SizeTable {
  std::array<PartSize, kPartCount> parts{};
  std::uint32_t reserved_ram = 0;  // the heap and stack reservation: checked, but holds nothing
  std::uint32_t flash_length = 0;  // the FLASH and RAM regions' lengths
  std::uint32_t ram_length = 0;

  const PartSize& operator[](Part part) const { return parts[std::size_t(part)]; }
  PartSize total() const;
};

SizeTable parse_map(std::istream& map, const std::string& name);
SizeTable read_map(const std::string& path);

}  // namespace size
