// Guards the ELF loader: good images give their segments and symbols, each kind of bad file one
// clear "<file>: <problem>" error and never a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/elf/elf.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A hand-built image: a 16-byte vector table and code in flash, a 4-byte initialised word plus
// 4 zero-filled bytes in SRAM, and a symbol table with a function, an object and a mapping symbol.
namespace layout {
constexpr std::uint32_t kPhoff = 52;
constexpr std::uint32_t kFlashData = kPhoff + 2 * 32;  // 116
constexpr std::uint32_t kSramData = kFlashData + 16;   // 132
constexpr std::uint32_t kSymtab = kSramData + 4;       // 136
constexpr std::uint32_t kSymCount = 4;
constexpr std::uint32_t kStrtab = kSymtab + kSymCount * 16;  // 200
constexpr char kStrings[] = "\0reset_handler\0counter\0$t";
constexpr std::uint32_t kStrtabSize = sizeof kStrings;               // 26
constexpr std::uint32_t kShoff = (kStrtab + kStrtabSize + 3) & ~3u;  // 228
constexpr std::uint32_t kShnum = 3;
constexpr std::uint32_t kSize = kShoff + kShnum * 40;
constexpr std::uint32_t phdr(unsigned i) {
  return kPhoff + 32 * i;
}
constexpr std::uint32_t shdr(unsigned i) {
  return kShoff + 40 * i;
}
constexpr std::uint32_t sym(unsigned i) {
  return kSymtab + 16 * i;
}
}  // namespace layout

void put16(Bytes& b, std::uint32_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void put32(Bytes& b, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

Bytes good_image() {
  using namespace layout;
  Bytes b(kSize, 0);
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(b.data(), ident, sizeof ident);
  put16(b, 16, 2);   // ET_EXEC
  put16(b, 18, 40);  // EM_ARM
  put32(b, 20, 1);
  put32(b, 24, 0x08000009);
  put32(b, 28, kPhoff);
  put32(b, 32, kShoff);
  put32(b, 36, 0x05000200);
  put16(b, 40, 52);
  put16(b, 42, 32);
  put16(b, 44, 2);
  put16(b, 46, 40);
  put16(b, 48, kShnum);

  const auto load = [&](unsigned i, std::uint32_t offset, std::uint32_t addr, std::uint32_t filesz,
                        std::uint32_t memsz) {
    put32(b, phdr(i), 1);  // PT_LOAD
    put32(b, phdr(i) + 4, offset);
    put32(b, phdr(i) + 8, addr);
    put32(b, phdr(i) + 12, addr);
    put32(b, phdr(i) + 16, filesz);
    put32(b, phdr(i) + 20, memsz);
  };
  load(0, kFlashData, 0x08000000, 16, 16);
  load(1, kSramData, 0x20000000, 4, 8);
  put32(b, kFlashData, 0x20009000);
  put32(b, kFlashData + 4, 0x08000009);
  put32(b, kFlashData + 8, 0xE7FEBE00);  // bkpt #0; b .
  put32(b, kSramData, 0xCAFEF00D);

  const auto symbol = [&](unsigned i, std::uint32_t name, std::uint32_t value, std::uint32_t size,
                          std::uint8_t info) {
    put32(b, sym(i), name);
    put32(b, sym(i) + 4, value);
    put32(b, sym(i) + 8, size);
    b[sym(i) + 12] = info;
    put16(b, sym(i) + 14, 1);
  };
  symbol(1, 1, 0x08000009, 4, 0x12);   // reset_handler: GLOBAL FUNC
  symbol(2, 15, 0x20000000, 4, 0x01);  // counter: LOCAL OBJECT
  symbol(3, 23, 0x08000008, 0, 0x00);  // $t
  std::memcpy(b.data() + kStrtab, kStrings, kStrtabSize);

  put32(b, shdr(1) + 4, 2);  // SHT_SYMTAB
  put32(b, shdr(1) + 16, kSymtab);
  put32(b, shdr(1) + 20, kSymCount * 16);
  put32(b, shdr(1) + 24, 2);
  put32(b, shdr(1) + 36, 16);
  put32(b, shdr(2) + 4, 3);  // SHT_STRTAB
  put32(b, shdr(2) + 16, kStrtab);
  put32(b, shdr(2) + 20, kStrtabSize);
  return b;
}

TEST(ElfLoader, ReadsSegmentsSymbolsAndEntry) {
  const sim::ElfImage image = sim::parse_elf(good_image(), "image.elf");
  EXPECT_EQ(image.path, "image.elf");
  EXPECT_EQ(image.entry, 0x08000009u);
  ASSERT_EQ(image.segments.size(), 2u);
  EXPECT_EQ(image.segments[0].paddr, 0x08000000u);
  EXPECT_EQ(image.segments[0].bytes.size(), 16u);
  EXPECT_EQ(image.segments[1].paddr, 0x20000000u);
  EXPECT_EQ(image.segments[1].memsz, 8u);
  EXPECT_EQ(image.segments[1].bytes, (Bytes{0x0D, 0xF0, 0xFE, 0xCA}));

  const auto reset = image.find("reset_handler");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->address, 0x08000009u);
  EXPECT_EQ(reset->size, 4u);
  EXPECT_EQ(reset->type, 2u);  // STT_FUNC
  EXPECT_EQ(reset->bind, 1u);  // STB_GLOBAL
  const auto counter = image.find("counter");
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->address, 0x20000000u);
  EXPECT_EQ(counter->type, 1u);  // STT_OBJECT
  EXPECT_FALSE(image.find("$t"));
  EXPECT_FALSE(image.find("missing"));
}

TEST(ElfLoader, AcceptsSegmentsEndingExactlyAtTheRegionEnds) {
  Bytes b = good_image();
  put32(b, layout::phdr(1) + 12, 0x20009000 - 8);
  EXPECT_NO_THROW(sim::parse_elf(b, "image.elf"));
  b = good_image();
  put32(b, layout::phdr(1) + 12, 0x08020000 - 8);
  EXPECT_NO_THROW(sim::parse_elf(b, "image.elf"));
}

TEST(ElfLoader, StrippedImageLoadsWithoutSymbols) {
  Bytes b = good_image();
  put32(b, 32, 0);
  put16(b, 48, 0);
  const sim::ElfImage image = sim::parse_elf(b, "image.elf");
  EXPECT_EQ(image.segments.size(), 2u);
  EXPECT_TRUE(image.symbols.empty());
}

struct BadCase {
  const char* what;
  std::function<void(Bytes&)> mutate;
  const char* problem;
};

TEST(ElfLoader, RejectsEachBadInputWithOneLine) {
  using namespace layout;
  const BadCase cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "not an ELF file"},
      {"bad magic", [](Bytes& b) { b[1] = 'X'; }, "not an ELF file"},
      {"header cut", [](Bytes& b) { b.resize(40); }, "truncated ELF header"},
      {"ELF64", [](Bytes& b) { b[4] = 2; }, "not a 32-bit ELF (class 2)"},
      {"big-endian", [](Bytes& b) { b[5] = 2; }, "not little-endian (data encoding 2)"},
      {"x86", [](Bytes& b) { put16(b, 18, 3); }, "not an ARM image (machine 3)"},
      {"relocatable", [](Bytes& b) { put16(b, 16, 1); }, "not an executable (type 1)"},
      {"shared object", [](Bytes& b) { put16(b, 16, 3); }, "not an executable (type 3)"},
      {"program headers cut", [](Bytes& b) { b.resize(phdr(1) + 8); }, "truncated program headers"},
      {"program header offset wraps", [](Bytes& b) { put32(b, 28, 0xFFFFFFF0); },
       "truncated program headers"},
      {"small program header entries", [](Bytes& b) { put16(b, 42, 16); },
       "bad program header size 16"},
      {"large program header entries", [](Bytes& b) { put16(b, 42, 0xFFFF); },
       "bad program header size 65535"},
      {"segment data cut", [](Bytes& b) { b.resize(kFlashData + 8); }, "truncated segment 0"},
      {"segment offset wraps", [](Bytes& b) { put32(b, phdr(1) + 4, 0xFFFFFFFE); },
       "truncated segment 1"},
      {"filesz above memsz", [](Bytes& b) { put32(b, phdr(1) + 16, 12); },
       "segment 1: file size larger than memory size"},
      {"segment past SRAM end", [](Bytes& b) { put32(b, phdr(1) + 12, 0x20009000 - 4); },
       "segment 1 at 0x20008ffc (8 bytes) lies outside flash and SRAM"},
      {"segment past flash end", [](Bytes& b) { put32(b, phdr(1) + 12, 0x08020000 - 4); },
       "segment 1 at 0x0801fffc (8 bytes) lies outside flash and SRAM"},
      {"segment in peripherals", [](Bytes& b) { put32(b, phdr(1) + 12, 0x40021000); },
       "segment 1 at 0x40021000 (8 bytes) lies outside flash and SRAM"},
      {"segment size wraps", [](Bytes& b) { put32(b, phdr(1) + 20, 0xFFFFFFFF); },
       "segment 1 at 0x20000000 (4294967295 bytes) lies outside flash and SRAM"},
      {"overlapping segments", [](Bytes& b) { put32(b, phdr(1) + 12, 0x0800000C); },
       "segment 1 at 0x0800000c overlaps the segment at 0x08000000"},
      {"no vector table", [](Bytes& b) { put32(b, phdr(0) + 12, 0x08000100); },
       "no vector table (nothing loaded at 0x08000000)"},
      {"no segments", [](Bytes& b) { put16(b, 44, 0); },
       "no vector table (nothing loaded at 0x08000000)"},
      {"section headers cut", [](Bytes& b) { b.resize(shdr(2) + 10); },
       "truncated section headers"},
      {"symbol table cut", [](Bytes& b) { put32(b, shdr(1) + 20, 0x10000); },
       "truncated symbol table"},
      {"symbol table without strings", [](Bytes& b) { put32(b, shdr(1) + 24, 7); },
       "symbol table has no string table"},
      {"string table cut", [](Bytes& b) { put32(b, shdr(2) + 16, kSize - 4); },
       "truncated string table"},
      {"name outside strings", [](Bytes& b) { put32(b, sym(2), 500); },
       "symbol 2: name outside the string table"},
      {"unterminated name", [](Bytes& b) { b[kStrtab + kStrtabSize - 1] = 'x'; },
       "symbol 3: unterminated name"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good_image();
    c.mutate(b);
    try {
      sim::parse_elf(b, "image.elf");
      ADD_FAILURE() << "accepted";
    } catch (const sim::LoadError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("image.elf: ") + c.problem);
    }
  }
}

TEST(ElfLoader, EveryTruncationIsRejectedOrParsed) {
  const Bytes good = good_image();
  for (std::size_t size = 0; size < good.size(); ++size) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    try {
      sim::parse_elf(cut, "cut.elf");
    } catch (const sim::LoadError& e) {
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

// The LoadError text of loading `path`, or "" if it loaded.
std::string load_error(const std::string& path) {
  try {
    sim::load_elf_file(path);
  } catch (const sim::LoadError& e) {
    return e.what();
  }
  return "";
}

TEST(ElfLoader, FileErrorsNameTheFile) {
  const std::string missing = testing::TempDir() + "/no-such-image.elf";
  EXPECT_EQ(load_error(missing), missing + ": cannot open (No such file or directory)");
  const std::string dir = testing::TempDir();
  EXPECT_EQ(load_error(dir), dir + ": is a directory");

  const std::string path = testing::TempDir() + "/good-image.elf";
  const Bytes good = good_image();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
  EXPECT_EQ(sim::load_elf_file(path).path, path);
  std::filesystem::remove(path);
}

TEST(ElfLoader, ReadsTheToolchainImage) {
  const std::string path = NIVARA_FIRMWARE_DIR "/tests/toolchain_smoke.elf";
  const sim::ElfImage image = sim::load_elf_file(path);
  const auto reset = image.find("smoke_reset");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->type, 2u);
  EXPECT_EQ(reset->address & 1u, 1u);  // Thumb bit kept
  EXPECT_EQ(image.entry, reset->address);
  ASSERT_FALSE(image.segments.empty());
  EXPECT_EQ(image.segments[0].paddr, 0x08000000u);
  const auto& vectors = image.segments[0].bytes;
  ASSERT_GE(vectors.size(), 8u);
  const std::uint32_t initial_sp =
      vectors[0] | vectors[1] << 8 | vectors[2] << 16 | vectors[3] << 24;
  EXPECT_EQ(initial_sp, 0x20009000u);
}

}  // namespace
