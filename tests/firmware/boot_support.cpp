// Helpers shared by the boot tests (see boot_support.hpp).
#include "boot_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace boot {

// Gives the boot tests an independent view of a linked firmware image. One part parses ELF32
// section headers straight from the file, with bounds-checked little-endian readers whose range
// errors become a runtime_error naming the path. The other works on an already loaded image,
// looking up symbols and rebuilding flash contents by load address. A fixed table, built on first
// use, states what each vector entry must hold, for comparison with those flash bytes.
std::string firmware_file(std::string_view relative) {
  return std::string(NIVARA_FIRMWARE_DIR) + "/" + std::string(relative);
}

namespace {
// Assembles a little-endian word whatever the host's byte order: 00 90 00 20 gives 0x20009000.
// at() throws std::out_of_range past the end, which read_sections relies on to detect a truncated
// file.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 |
         std::uint32_t{b.at(at + 2)} << 16 | std::uint32_t{b.at(at + 3)} << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
}  // namespace

std::vector<ElfSection> read_sections(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  try {
    const std::uint32_t shoff = u32(b, 0x20);
    const std::uint16_t shentsize = u16(b, 0x2E);
    const std::uint16_t shnum = u16(b, 0x30);
    const std::uint16_t shstrndx = u16(b, 0x32);
    // Offset 16 of a section header is the section's file offset, here that of the string table
    // holding the section names.
    const std::uint32_t strtab = u32(b, shoff + shstrndx * shentsize + 16);
    std::vector<ElfSection> sections;
    // Index 0 is the null header every ELF section table starts with, so it is skipped.
    for (unsigned i = 1; i < shnum; ++i) {
      const std::size_t sh = shoff + std::size_t{i} * shentsize;
      ElfSection s;
      // The header's first word is an offset into the name table; the name runs to its NUL, and an
      // unterminated one ends in at() throwing.
      for (std::size_t p = strtab + u32(b, sh); b.at(p) != 0; ++p) s.name += char(b.at(p));
      s.type = u32(b, sh + 4);
      s.flags = u32(b, sh + 8);
      s.addr = u32(b, sh + 12);
      s.size = u32(b, sh + 20);
      s.align = u32(b, sh + 32);
      sections.push_back(s);
    }
    return sections;
  } catch (const std::out_of_range&) {
    throw std::runtime_error(path + ": truncated section headers");
  }
}

// The result points into `sections`, so the vector must outlive it and stay unmodified; nullptr
// means no match.
const ElfSection* find_section(const std::vector<ElfSection>& sections, std::string_view name) {
  for (const ElfSection& s : sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::uint32_t symbol_value(const sim::ElfImage& image, std::string_view name) {
  const auto symbol = image.find(name);
  // EXPECT rather than ASSERT, because ASSERT needs a void function; the caller therefore carries
  // on with 0.
  EXPECT_TRUE(symbol.has_value()) << image.path << " has no symbol " << name;
  return symbol ? symbol->address : 0;
}

std::vector<std::uint8_t> flash_bytes(const sim::ElfImage& image, std::uint32_t address,
                                      std::uint32_t length) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t a = address; a < address + length; ++a) {
    bool found = false;
    for (const sim::Segment& seg : image.segments) {
      // Matching on paddr, not the run address, is what finds the initial values of .data at
      // _sidata.
      if (a >= seg.paddr && a < seg.paddr + seg.memsz) {
        const std::uint32_t at = a - seg.paddr;
        // Bytes past the segment's file contents but within memsz read as 0.
        out.push_back(at < seg.bytes.size() ? seg.bytes[at] : 0);
        found = true;
        break;
      }
    }
    if (!found) throw std::runtime_error(image.path + ": no loadable byte at flash address");
  }
  return out;
}

const std::vector<VectorSlot>& vector_slots() {
  using B = VectorSlot::Binding;
  // Built once; the returned reference stays valid, and the names view string literals.
  static const std::vector<VectorSlot> kSlots = [] {
    std::vector<VectorSlot> v;
    const std::vector<std::pair<std::string_view, B>> table = {
        {"_estack", B::kStack},
        {"Reset_Handler", B::kReset},
        {"NMI_Handler", B::kOwn},
        {"HardFault_Handler", B::kOwn},
        {"", B::kReserved},
        {"", B::kReserved},
        {"", B::kReserved},
        {"", B::kReserved},
        {"", B::kReserved},
        {"", B::kReserved},
        {"", B::kReserved},
        {"SVC_Handler", B::kOwn},
        {"", B::kReserved},
        {"", B::kReserved},
        {"PendSV_Handler", B::kOwn},
        {"SysTick_Handler", B::kOwn},
        {"WWDG_IRQHandler", B::kDefault},
        {"", B::kReserved},
        {"RTC_TAMP_IRQHandler", B::kDefault},
        {"FLASH_IRQHandler", B::kDefault},
        {"RCC_IRQHandler", B::kDefault},
        {"EXTI0_1_IRQHandler", B::kDefault},
        {"EXTI2_3_IRQHandler", B::kDefault},
        {"EXTI4_15_IRQHandler", B::kOwn},
        {"", B::kReserved},
        {"DMA1_Channel1_IRQHandler", B::kDefault},
        {"DMA1_Channel2_3_IRQHandler", B::kDefault},
        {"DMA1_Ch4_7_DMAMUX1_OVR_IRQHandler", B::kDefault},
        {"ADC1_IRQHandler", B::kDefault},
        {"TIM1_BRK_UP_TRG_COM_IRQHandler", B::kDefault},
        {"TIM1_CC_IRQHandler", B::kDefault},
        {"", B::kReserved},
        {"TIM3_IRQHandler", B::kDefault},
        {"TIM6_IRQHandler", B::kOwn},
        {"TIM7_IRQHandler", B::kDefault},
        {"TIM14_IRQHandler", B::kDefault},
        {"TIM15_IRQHandler", B::kDefault},
        {"TIM16_IRQHandler", B::kDefault},
        {"TIM17_IRQHandler", B::kDefault},
        {"I2C1_IRQHandler", B::kDefault},
        {"I2C2_IRQHandler", B::kDefault},
        {"SPI1_IRQHandler", B::kDefault},
        {"SPI2_IRQHandler", B::kDefault},
        {"USART1_IRQHandler", B::kDefault},
        {"USART2_IRQHandler", B::kDefault},
        {"USART3_4_IRQHandler", B::kDefault},
    };
    // Row position is the entry number, so reserved rows must stay: TIM6_IRQHandler is row 33, 16
    // core entries plus IRQ 17.
    for (unsigned n = 0; n < table.size(); ++n) v.push_back({n, table[n].first, table[n].second});
    return v;
  }();
  return kSlots;
}

}  // namespace boot
