// Guards the link-time RAM check: static data that leaves less than the heap and stack reservation
// free must fail to link with the linker's region overflow error, and data that just fits links.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "boot_support.hpp"
#include "sim/elf/elf.hpp"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string output;
};

ToolRun run(const std::string& command) {
  ToolRun result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// Links the real start-up code and linker script with one .bss array of `bss_bytes`.
class BootLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: CTest runs the tests of this file in parallel.
    dir_ = fs::path(NIVARA_BINARY_DIR) / "boot_link_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    std::ofstream(dir_ / "big.cpp") << "extern \"C\" void SystemInit() {}\n"
                                       "unsigned char big_bss[BIG_BSS_SIZE];\n"
                                       "int main() {\n"
                                       "  big_bss[0] = 1;\n"
                                       "  big_bss[BIG_BSS_SIZE - 1] = 1;\n"
                                       "  for (;;) {\n"
                                       "  }\n"
                                       "}\n";
  }

  ToolRun link(std::uint32_t bss_bytes, const fs::path& elf) {
    const std::string source_dir = NIVARA_SOURCE_DIR;
    return run(
        "arm-none-eabi-g++ -mcpu=cortex-m0plus -mthumb -Os -ffunction-sections "
        "-fdata-sections -fno-exceptions -fno-rtti --specs=nano.specs -Wl,--gc-sections "
        "-T " +
        source_dir + "/firmware/Core/Startup/STM32G070RBTX_FLASH.ld " + source_dir +
        "/firmware/Core/Startup/startup_stm32g070rbtx.S " + (dir_ / "big.cpp").string() +
        " -DBIG_BSS_SIZE=" + std::to_string(bss_bytes) + " -o " + elf.string());
  }

  fs::path dir_;
};

TEST_F(BootLink, FitsExactlyAtTheReservationAndOverflowsOneStepBeyond) {
  const ToolRun small = link(8, dir_ / "small.elf");
  ASSERT_EQ(small.status, 0) << small.output;
  const sim::ElfImage base = sim::load_elf_file((dir_ / "small.elf").string());
  const std::uint32_t end = boot::symbol_value(base, "_end");
  ASSERT_EQ(end % 8, 0u);

  // Grow .bss by whole 8-byte steps until the reservation ends exactly at _estack.
  const std::uint32_t free = boot::kEstack - (end + 0x200 + 0x400);
  ASSERT_EQ(free % 8, 0u);
  const ToolRun exact = link(8 + free, dir_ / "exact.elf");
  ASSERT_EQ(exact.status, 0) << exact.output;
  const sim::ElfImage fits = sim::load_elf_file((dir_ / "exact.elf").string());
  EXPECT_EQ(boot::symbol_value(fits, "_end") + 0x600, boot::kEstack);

  const ToolRun over = link(8 + free + 8, dir_ / "over.elf");
  EXPECT_NE(over.status, 0);
  EXPECT_NE(over.output.find("region `RAM' overflowed by 8 bytes"), std::string::npos)
      << over.output;
}

TEST_F(BootLink, BssLargerThanRamFails) {
  const ToolRun over = link(boot::kSramSize, dir_ / "huge.elf");
  EXPECT_NE(over.status, 0);
  EXPECT_NE(over.output.find("region `RAM' overflowed"), std::string::npos) << over.output;
}

}  // namespace
