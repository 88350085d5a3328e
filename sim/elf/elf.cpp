// ELF32 reader for the images the simulator runs. Every field is bounds-checked in 64-bit
// arithmetic before use, so a damaged or hostile file ends in a LoadError, never a bad read.
#include "sim/elf/elf.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/bus/memory_map.hpp"
#include "sim/io/input_file.hpp"
#include "sim/util/hex.hpp"

namespace sim {
namespace {

using memory_map::kFlashBase;
using memory_map::kFlashSize;
using memory_map::kSramBase;
using memory_map::kSramSize;
constexpr std::uint32_t kVectorTableMin = 8;  // initial SP and reset vector

constexpr std::size_t kEhdrSize = 52;
constexpr std::size_t kPhdrSize = 32;
constexpr std::size_t kShdrSize = 40;
constexpr std::size_t kSymSize = 16;

constexpr std::uint16_t kEtExec = 2;
constexpr std::uint16_t kEmArm = 40;
constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kShtSymtab = 2;
constexpr std::uint8_t kSttSection = 3;
constexpr std::uint8_t kSttFile = 4;

class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}

  [[noreturn]] void fail(const std::string& problem) const {
    throw LoadError(name_ + ": " + problem);
  }
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::uint8_t u8(std::uint64_t offset) const { return bytes_[offset]; }
  std::uint16_t u16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  }
  std::uint32_t u32(std::uint64_t offset) const {
    return static_cast<std::uint32_t>(bytes_[offset]) | bytes_[offset + 1] << 8 |
           bytes_[offset + 2] << 16 | static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
  }
  std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t length) const {
    return bytes_.subspan(offset, length);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  const std::string& name_;
};

bool inside(std::uint64_t start, std::uint64_t length, std::uint32_t base, std::uint32_t size) {
  return start >= base && start + length <= std::uint64_t{base} + size;
}

// ARM mapping symbols ($a, $t, $d and their suffixed forms) mark code/data runs, not names.
bool is_mapping_symbol(const std::string& name) {
  return name.size() >= 2 && name[0] == '$' &&
         (name[1] == 'a' || name[1] == 't' || name[1] == 'd') &&
         (name.size() == 2 || name[2] == '.');
}

void read_segments(const Reader& in, ElfImage& image) {
  const std::uint32_t phoff = in.u32(28);
  const std::uint16_t phentsize = in.u16(42);
  const std::uint16_t phnum = in.u16(44);
  if (phnum == 0) return;
  // ELF32 entries are exactly this size; a larger one would make every header after the first
  // be read from the wrong place.
  if (phentsize != kPhdrSize) in.fail("bad program header size " + std::to_string(phentsize));
  if (!in.fits(phoff, std::uint64_t{phentsize} * phnum)) in.fail("truncated program headers");

  for (unsigned i = 0; i < phnum; ++i) {
    const std::uint64_t ph = phoff + std::uint64_t{phentsize} * i;
    if (in.u32(ph) != kPtLoad) continue;
    const std::uint32_t offset = in.u32(ph + 4);
    const std::uint32_t paddr = in.u32(ph + 12);
    const std::uint32_t filesz = in.u32(ph + 16);
    const std::uint32_t memsz = in.u32(ph + 20);
    const std::string which = "segment " + std::to_string(i);
    if (memsz == 0) continue;
    if (filesz > memsz) in.fail(which + ": file size larger than memory size");
    if (!in.fits(offset, filesz)) in.fail("truncated " + which);
    if (!inside(paddr, memsz, kFlashBase, kFlashSize) &&
        !inside(paddr, memsz, kSramBase, kSramSize)) {
      in.fail(which + " at " + hex(paddr) + " (" + std::to_string(memsz) +
              " bytes) lies outside flash and SRAM");
    }
    for (const Segment& other : image.segments) {
      if (paddr < std::uint64_t{other.paddr} + other.memsz &&
          other.paddr < std::uint64_t{paddr} + memsz) {
        in.fail(which + " at " + hex(paddr) + " overlaps the segment at " + hex(other.paddr));
      }
    }
    const auto data = in.slice(offset, filesz);
    image.segments.push_back(Segment{paddr, {data.begin(), data.end()}, memsz});
  }
}

void check_vector_table(const Reader& in, const ElfImage& image) {
  for (const Segment& segment : image.segments) {
    if (segment.paddr == kFlashBase && segment.bytes.size() >= kVectorTableMin) return;
  }
  in.fail("no vector table (nothing loaded at " + hex(kFlashBase) + ")");
}

void read_symbols(const Reader& in, ElfImage& image) {
  const std::uint32_t shoff = in.u32(32);
  const std::uint16_t shentsize = in.u16(46);
  const std::uint16_t shnum = in.u16(48);
  if (shoff == 0 || shnum == 0) return;  // stripped: no sections, no symbols
  if (shentsize != kShdrSize) in.fail("bad section header size " + std::to_string(shentsize));
  if (!in.fits(shoff, std::uint64_t{shentsize} * shnum)) in.fail("truncated section headers");

  const auto section = [&](unsigned index) { return shoff + std::uint64_t{shentsize} * index; };
  for (unsigned i = 0; i < shnum; ++i) {
    const std::uint64_t sh = section(i);
    if (in.u32(sh + 4) != kShtSymtab) continue;
    const std::uint32_t sym_offset = in.u32(sh + 16);
    const std::uint32_t sym_size = in.u32(sh + 20);
    const std::uint32_t link = in.u32(sh + 24);
    const std::uint32_t entsize = in.u32(sh + 36);
    if (entsize != kSymSize) in.fail("bad symbol entry size " + std::to_string(entsize));
    if (!in.fits(sym_offset, sym_size)) in.fail("truncated symbol table");
    if (link == 0 || link >= shnum) in.fail("symbol table has no string table");
    const std::uint32_t str_offset = in.u32(section(link) + 16);
    const std::uint32_t str_size = in.u32(section(link) + 20);
    if (!in.fits(str_offset, str_size)) in.fail("truncated string table");
    const auto strings = in.slice(str_offset, str_size);

    const std::uint32_t count = sym_size / entsize;
    for (std::uint32_t n = 1; n < count; ++n) {  // entry 0 is the undefined symbol
      const std::uint64_t sym = sym_offset + std::uint64_t{entsize} * n;
      const std::uint32_t name_offset = in.u32(sym);
      const std::uint8_t info = in.u8(sym + 12);
      const std::uint16_t shndx = in.u16(sym + 14);
      const std::uint8_t type = info & 0xF;
      if (shndx == 0 || type == kSttSection || type == kSttFile) continue;
      if (name_offset >= strings.size()) {
        in.fail("symbol " + std::to_string(n) + ": name outside the string table");
      }
      const auto begin = strings.begin() + name_offset;
      const auto end = std::find(begin, strings.end(), std::uint8_t{0});
      if (end == strings.end()) in.fail("symbol " + std::to_string(n) + ": unterminated name");
      std::string name(begin, end);
      if (name.empty() || is_mapping_symbol(name)) continue;
      image.symbols.push_back(Symbol{std::move(name), in.u32(sym + 4), in.u32(sym + 8), type,
                                     static_cast<std::uint8_t>(info >> 4)});
    }
  }
}

}  // namespace

std::optional<Symbol> ElfImage::find(std::string_view name) const {
  const Symbol* local = nullptr;
  for (const Symbol& symbol : symbols) {
    if (symbol.name != name) continue;
    if (symbol.bind != 0) return symbol;  // a global or weak definition wins over a local one
    if (!local) local = &symbol;
  }
  if (local) return *local;
  return std::nullopt;
}

ElfImage parse_elf(std::span<const std::uint8_t> bytes, const std::string& name) {
  const Reader in(bytes, name);
  static constexpr std::uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (!in.fits(0, 4) || std::memcmp(bytes.data(), kMagic, 4) != 0) in.fail("not an ELF file");
  if (!in.fits(0, kEhdrSize)) in.fail("truncated ELF header");
  if (in.u8(4) != 1) in.fail("not a 32-bit ELF (class " + std::to_string(in.u8(4)) + ")");
  if (in.u8(5) != 1) in.fail("not little-endian (data encoding " + std::to_string(in.u8(5)) + ")");
  if (in.u16(18) != kEmArm)
    in.fail("not an ARM image (machine " + std::to_string(in.u16(18)) + ")");
  if (in.u16(16) != kEtExec) in.fail("not an executable (type " + std::to_string(in.u16(16)) + ")");

  ElfImage image;
  image.path = name;
  image.entry = in.u32(24);
  read_segments(in, image);
  check_vector_table(in, image);
  read_symbols(in, image);
  return image;
}

ElfImage load_elf_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = read_input_file(path, kMaxImageBytes);
  } catch (const FileError& e) {
    throw LoadError(e.what());
  }
  return parse_elf(bytes, path);
}

}  // namespace sim
