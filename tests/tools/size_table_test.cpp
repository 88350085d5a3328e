// The size table of nivara.elf: every part the table names is there, and the rows add up to what
// the image holds, as its ELF file says (loadable bytes in flash, .data and .bss in RAM).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "map_size.hpp"
#include "sim/elf/elf.hpp"
#include "support/command.hpp"

namespace {

constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kRamBase = 0x20000000;

std::uint32_t symbol(const sim::ElfImage& image, const char* name) {
  const auto found = image.find(name);
  EXPECT_TRUE(found) << name;
  return found ? found->address : 0;
}

TEST(SizeTable, RowsAddUpToTheImage) {
  const std::string dir = NIVARA_FIRMWARE_DIR;
  const size::SizeTable table = size::read_map(dir + "/nivara.map");
  const sim::ElfImage image = sim::load_elf_file(dir + "/nivara.elf");

  std::uint32_t flash = 0;
  for (const sim::Segment& segment : image.segments)
    if (segment.paddr >= kFlashBase && segment.paddr < kRamBase) flash += segment.bytes.size();
  const std::uint32_t ram = symbol(image, "_ebss") - symbol(image, "_sdata");
  EXPECT_EQ(table.total().flash, flash);
  EXPECT_EQ(table.total().ram, ram);
  EXPECT_EQ(table.reserved_ram, symbol(image, "_Min_Heap_Size") + symbol(image, "_Min_Stack_Size"));
  EXPECT_EQ(table.flash_length, 128u * 1024);
  EXPECT_EQ(table.ram_length, 36u * 1024);

  for (auto part : {size::Part::kApplication, size::Part::kHal, size::Part::kKernel,
                    size::Part::kStartup, size::Part::kCLibrary, size::Part::kCompilerRuntime})
    EXPECT_GT(table[part].flash, 0u) << size::part_title(part);
  EXPECT_EQ(table[size::Part::kOther].flash + table[size::Part::kOther].ram, 0u);
  // The vector table alone is 184 bytes of the start-up part.
  EXPECT_GE(table[size::Part::kStartup].flash, 184u);
  // Alignment is a few bytes per section, not a part of the program.
  EXPECT_LT(table[size::Part::kFill].flash, flash / 100);
}

// What `make size` prints: each row's figures add up to the total row.
TEST(SizeTable, PrintedRowsAddUpToTheTotal) {
  const auto result = nivara_test::run_command(std::string(NIVARA_BINARY_DIR "/nivara-size ") +
                                               NIVARA_FIRMWARE_DIR + "/nivara.map");
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);  // heading
  unsigned flash = 0, ram = 0, rows = 0;
  while (std::getline(lines, line)) {
    unsigned row_flash = 0, row_ram = 0;
    const auto numbers = line.find_first_of("0123456789");
    ASSERT_NE(numbers, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + numbers, "%u B %u B", &row_flash, &row_ram), 2) << line;
    if (line.starts_with("total")) {
      EXPECT_EQ(row_flash, flash) << result.out;
      EXPECT_EQ(row_ram, ram) << result.out;
      EXPECT_EQ(rows, 7u) << result.out;
      return;
    }
    flash += row_flash;
    ram += row_ram;
    ++rows;
  }
  FAIL() << "no total row:\n" << result.out;
}

TEST(SizeTable, UnreadableMapGivesOneLine) {
  const std::string not_map = nivara_test::temp_path("not.map");
  nivara_test::write_file(not_map, "hello\n");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"/nonexistent/x.map", "nivara-size: /nonexistent/x.map: cannot read\n"},
      {not_map, "nivara-size: " + not_map + ": not a GNU ld map file (no memory map)\n"},
  };
  for (const auto& c : cases) {
    const auto result =
        nivara_test::run_command(std::string(NIVARA_BINARY_DIR "/nivara-size ") + c.path);
    EXPECT_EQ(result.status, 2) << c.path;
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
