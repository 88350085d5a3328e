// libFuzzer target for the ELF loader: any input either loads into an image that keeps the
// loader's promises or is refused with a one-line LoadError; anything else is a crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sim/elf/elf.hpp"

namespace {

bool inside(const sim::Segment& segment, std::uint64_t base, std::uint64_t size) {
  return segment.paddr >= base && segment.paddr + std::uint64_t{segment.memsz} <= base + size;
}

void check(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const sim::ElfImage image = sim::parse_elf(std::span(data, size), "fuzz.elf");
    bool vectors = false;
    for (const sim::Segment& segment : image.segments) {
      check(segment.bytes.size() <= segment.memsz);
      check(inside(segment, 0x08000000, 128 * 1024) || inside(segment, 0x20000000, 36 * 1024));
      vectors |= segment.paddr == 0x08000000 && segment.bytes.size() >= 8;
    }
    check(vectors);
    for (const sim::Symbol& symbol : image.symbols) check(!symbol.name.empty());
  } catch (const sim::LoadError& e) {
    const std::string message = e.what();
    check(message.starts_with("fuzz.elf: ") && message.find('\n') == std::string::npos);
  }
  return 0;
}
