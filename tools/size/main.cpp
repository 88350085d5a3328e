// nivara-size MAP: the flash and RAM each part of the image takes, as a table; the rows add up to
// the image. A map that cannot be read gives one line on stderr and exit status 2.
#include <cstdio>

#include "map_size.hpp"

namespace {

double percent(std::uint32_t used, std::uint32_t length) {
  return length == 0 ? 0 : 100.0 * used / length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nivara-size IMAGE.map\n");
    return 2;
  }
  size::SizeTable table;
  try {
    table = size::read_map(argv[1]);
  } catch (const size::MapError& e) {
    std::fprintf(stderr, "nivara-size: %s\n", e.what());
    return 2;
  }
  std::printf("%-28s %9s %9s\n", "part", "flash", "RAM");
  for (std::size_t i = 0; i < size::kPartCount; ++i) {
    const auto part = static_cast<size::Part>(i);
    const size::PartSize& bytes = table[part];
    if (part == size::Part::kOther && bytes.flash == 0 && bytes.ram == 0) continue;
    std::printf("%-28s %7u B %7u B\n", std::string(size::part_title(part)).c_str(), bytes.flash,
                bytes.ram);
  }
  const size::PartSize total = table.total();
  std::printf("%-28s %7u B %7u B\n", "total", total.flash, total.ram);
  std::printf("%-28s %7.2f %% %7.2f %%\n", "of the chip", percent(total.flash, table.flash_length),
              percent(total.ram, table.ram_length));
  std::printf("%-28s %9s %7u B\n", "heap and stack reservation", "", table.reserved_ram);
  return 0;
}
