// Guards the memory layout of the linked images: section placement, linker symbols, alignment.
#include <gtest/gtest.h>

#include <string>

#include "boot_support.hpp"
#include "sim/elf/elf.hpp"

namespace {

constexpr std::uint32_t align_up(std::uint32_t value, std::uint32_t to) {
  return (value + to - 1) / to * to;
}

// nivara.elf as delivered, and the boot probe, whose .data and .bss are large enough to matter and
// whose _ebss is not a multiple of 8.
class BootLayout : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    path_ = boot::firmware_file(GetParam());
    image_ = sim::load_elf_file(path_);
    sections_ = boot::read_sections(path_);
  }
  const boot::ElfSection& section(std::string_view name) {
    const boot::ElfSection* s = boot::find_section(sections_, name);
    if (!s) throw std::runtime_error(path_ + ": no section " + std::string(name));
    return *s;
  }
  std::uint32_t sym(std::string_view name) { return boot::symbol_value(image_, name); }

  std::string path_;
  sim::ElfImage image_;
  std::vector<boot::ElfSection> sections_;
};

TEST_P(BootLayout, VectorTableFirstInFlashAndCodeRightAfterIt) {
  const auto& vectors = section(".isr_vector");
  EXPECT_EQ(vectors.addr, boot::kFlashBase);
  EXPECT_EQ(vectors.size, boot::kVectorCount * 4);
  EXPECT_EQ(sym("g_pfnVectors"), boot::kFlashBase);

  // Nothing but the alignment of .text between the two.
  const auto& text = section(".text");
  EXPECT_EQ(text.addr, align_up(vectors.addr + vectors.size, text.align ? text.align : 1));
  EXPECT_EQ(image_.entry, sym("Reset_Handler"));
}

TEST_P(BootLayout, FixedSymbolsHaveTheirValues) {
  EXPECT_EQ(sym("_estack"), boot::kEstack);
  EXPECT_EQ(sym("_sdata"), boot::kSramBase);
  EXPECT_EQ(sym("_Min_Heap_Size"), 0x200u);
  EXPECT_EQ(sym("_Min_Stack_Size"), 0x400u);
}

TEST_P(BootLayout, DataAndBssBoundsAreWordAlignedAndContiguous) {
  const std::uint32_t sdata = sym("_sdata"), edata = sym("_edata");
  const std::uint32_t sbss = sym("_sbss"), ebss = sym("_ebss");
  for (const std::uint32_t bound : {sdata, edata, sbss, ebss}) {
    EXPECT_EQ(bound % 4, 0u) << std::hex << bound;
  }
  EXPECT_LE(sdata, edata);
  EXPECT_EQ(sbss, edata);  // .bss right after .data
  EXPECT_LE(sbss, ebss);
  EXPECT_EQ(sym("__bss_start__"), sbss);
  EXPECT_EQ(sym("__bss_end__"), ebss);
  EXPECT_EQ(section(".data").addr, sdata);
  EXPECT_EQ(section(".data").size, edata - sdata);
  EXPECT_EQ(section(".bss").addr, sbss);
  EXPECT_EQ(section(".bss").size, ebss - sbss);
}

TEST_P(BootLayout, DataLoadImageFollowsFiniArrayInFlash) {
  const auto& fini = section(".fini_array");
  const std::uint32_t sidata = sym("_sidata");
  EXPECT_EQ(sidata, fini.addr + fini.size);
  const std::uint32_t data_size = sym("_edata") - sym("_sdata");
  EXPECT_LE(sidata + data_size, boot::kFlashBase + 128 * 1024);
  if (data_size > 0) {
    // The loadable segment holding the .data image starts at _sidata.
    bool found = false;
    for (const sim::Segment& seg : image_.segments) {
      if (seg.paddr == sidata) found = seg.bytes.size() == data_size;
    }
    EXPECT_TRUE(found) << "no segment of " << data_size << " bytes at _sidata";
  }
}

TEST_P(BootLayout, HeapStartsAtEndOfBssRoundedTo8AndReservationFollows) {
  const std::uint32_t ebss = sym("_ebss"), end = sym("_end");
  EXPECT_EQ(end, align_up(ebss, 8));
  const auto& reservation = section("._user_heap_stack");
  EXPECT_EQ(reservation.addr, ebss);
  EXPECT_EQ(reservation.addr + reservation.size, align_up(end + 0x200 + 0x400, 8));
  EXPECT_LE(reservation.addr + reservation.size, boot::kEstack);
}

INSTANTIATE_TEST_SUITE_P(Images, BootLayout,
                         ::testing::Values("nivara.elf", "tests/boot_probe.elf"),
                         [](const auto& info) {
                           return std::string(info.param).find("probe") != std::string::npos
                                      ? std::string("probe")
                                      : std::string("nivara");
                         });

// The probe's .bss ends 4 bytes short of a multiple of 8; without that the rounding is not seen.
TEST(BootLayoutProbe, EndIsRoundedUpNotEqualToEbss) {
  const sim::ElfImage probe = sim::load_elf_file(boot::firmware_file("tests/boot_probe.elf"));
  EXPECT_EQ(boot::symbol_value(probe, "_ebss") % 8, 4u);
  EXPECT_EQ(boot::symbol_value(probe, "_end"), boot::symbol_value(probe, "_ebss") + 4);
}

}  // namespace
