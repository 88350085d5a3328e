// Guards nivara-sim's memory over the length of a run: the summary comes from running counts,
// so a run thirty times longer peaks at the same memory (no serial byte or PWM period is kept).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench/peak_memory.hpp"

namespace {

long peak_kib(const std::string& image, const std::string& seconds) {
  return nivara_memory::peak_kib(
      {NIVARA_BINARY_DIR "/nivara-sim", image, "--fast", "--seconds", seconds});
}

TEST(CliMemory, PeakMemoryDoesNotGrowWithTheRunLength) {
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const long short_run = peak_kib(image, "10");
  const long long_run = peak_kib(image, "300");
  ASSERT_GT(short_run, 0);
  ASSERT_GT(long_run, 0);
  // Kept histories grew by about 14 MiB between these two runs; what is left is the allocator's
  // noise (a few hundred KiB either way).
  EXPECT_LT(long_run - short_run, 1024)
      << short_run << " KiB after 10 s, " << long_run << " KiB after 300 s";
}

}  // namespace
