// Guards the vector table of nivara.elf: 46 entries, reserved slots zero, Thumb handler addresses,
// and which names bind to Default_Handler and which to handlers of their own.
#include <gtest/gtest.h>

#include <string>

#include "boot_support.hpp"
#include "sim/elf/elf.hpp"

namespace {

constexpr std::uint8_t kBindGlobal = 1;
constexpr std::uint8_t kBindWeak = 2;

class BootVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = sim::load_elf_file(boot::firmware_file("nivara.elf"));
    const auto bytes = boot::flash_bytes(image_, boot::kFlashBase, boot::kVectorCount * 4);
    for (unsigned n = 0; n < boot::kVectorCount; ++n) {
      words_.push_back(std::uint32_t{bytes[4 * n]} | std::uint32_t{bytes[4 * n + 1]} << 8 |
                       std::uint32_t{bytes[4 * n + 2]} << 16 |
                       std::uint32_t{bytes[4 * n + 3]} << 24);
    }
    default_handler_ = boot::symbol_value(image_, "Default_Handler");
  }
  // A handler name the image defines on its own: by the application (HAL) or by the kernel, once
  // they are linked in, and always by Core/Src/stm32g0xx_it for NMI and HardFault.
  bool must_be_strong(std::string_view name) const {
    if (name == "NMI_Handler" || name == "HardFault_Handler") return true;
    if (name == "EXTI4_15_IRQHandler" || name == "TIM6_IRQHandler") {
      return image_.find("HAL_Init").has_value();
    }
    return image_.find("osKernelStart").has_value();  // SVC, PendSV, SysTick
  }

  sim::ElfImage image_;
  std::vector<std::uint32_t> words_;
  std::uint32_t default_handler_ = 0;
};

TEST_F(BootVectors, EveryEntryMatchesTheTable) {
  ASSERT_EQ(boot::vector_slots().size(), boot::kVectorCount);
  const auto table = image_.find("g_pfnVectors");
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->size, boot::kVectorCount * 4);
  EXPECT_EQ(default_handler_ & 1, 1u);

  using B = boot::VectorSlot::Binding;
  for (const boot::VectorSlot& slot : boot::vector_slots()) {
    SCOPED_TRACE("entry " + std::to_string(slot.entry) + " " + std::string(slot.name));
    const std::uint32_t word = words_[slot.entry];
    switch (slot.binding) {
      case B::kReserved:
        EXPECT_EQ(word, 0u);
        break;
      case B::kStack:
        EXPECT_EQ(word, boot::kEstack);
        break;
      case B::kReset:
        EXPECT_EQ(word, boot::symbol_value(image_, "Reset_Handler"));
        EXPECT_EQ(word & 1, 1u);
        EXPECT_NE(word, default_handler_);
        break;
      case B::kDefault: {
        // A weak alias that nothing overrides: the slot is Default_Handler itself.
        const auto symbol = image_.find(slot.name);
        ASSERT_TRUE(symbol.has_value());
        EXPECT_EQ(symbol->bind, kBindWeak);
        EXPECT_EQ(symbol->address, default_handler_);
        EXPECT_EQ(word, default_handler_);
        break;
      }
      case B::kOwn: {
        const auto symbol = image_.find(slot.name);
        ASSERT_TRUE(symbol.has_value());
        EXPECT_EQ(word, symbol->address);
        EXPECT_EQ(word & 1, 1u);
        if (must_be_strong(slot.name)) {
          EXPECT_EQ(symbol->bind, kBindGlobal);
          EXPECT_NE(word, default_handler_);
        }
        break;
      }
    }
  }
}

// Default_Handler is one branch to itself: it changes no register and no memory.
TEST_F(BootVectors, DefaultHandlerIsABranchToItself) {
  const auto code = boot::flash_bytes(image_, default_handler_ & ~1u, 2);
  EXPECT_EQ(code[0] | code[1] << 8, 0xE7FE);  // B.N . (offset -4 from PC = itself)
}

}  // namespace
