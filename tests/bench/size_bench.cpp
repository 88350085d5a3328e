// Size figures: the table of `make size` (flash and RAM per part of nivara.elf, from its map
// file), one figure per cell, so a change in any part shows in the benchmark history.
#include <string>

#include "bench/bench.hpp"
#include "map_size.hpp"

namespace {

NIVARA_BENCH("size") {
  const size::SizeTable table = size::read_map(bench::image("nivara.map"));
  std::vector<bench::Figure> figures;
  for (std::size_t i = 0; i < size::kPartCount; ++i) {
    const auto part = static_cast<size::Part>(i);
    const std::string key(size::part_key(part));
    figures.push_back({"size_flash_" + key, double(table[part].flash), "B"});
    figures.push_back({"size_ram_" + key, double(table[part].ram), "B"});
  }
  figures.push_back({"size_flash_total", double(table.total().flash), "B"});
  figures.push_back({"size_ram_total", double(table.total().ram), "B"});
  figures.push_back({"size_ram_reserved", double(table.reserved_ram), "B"});
  return figures;
}

}  // namespace
