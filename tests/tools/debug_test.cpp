// `make debug` on the simulated board: gdb-multiarch attaches to the port the simulator picked,
// and when gdb ends the simulator is stopped (else the script would wait for it forever).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command.hpp"

namespace {

TEST(Debug, GdbAttachesToTheSimulatorWhichEndsWithIt) {
  if (!nivara_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const auto result = nivara_test::run_command(
      "GDB_ARGS=\"-batch -nx -ex 'info registers pc'\" timeout 60 " NIVARA_SOURCE_DIR
      "/tools/debug sim " +
      image);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.rfind("make debug: nivara.elf on the simulated board, GDB server on "
                             "127.0.0.1:",
                             0),
            0u)
      << result.out;
  EXPECT_NE(result.out.find("<Reset_Handler>"), std::string::npos) << result.out << result.err;
}

// gdb keeps the registers it read until the target stops again; `monitor reset` changes them with
// no stop, so gdb must be told to read them again.
TEST(Debug, RegistersAfterAMonitorResetAreTheResetOnes) {
  if (!nivara_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const auto result = nivara_test::run_command(
      "GDB_ARGS=\"-batch -nx -ex 'stepi 3' -ex 'info registers pc' -ex 'monitor reset' -ex 'info "
      "registers pc'\" timeout 60 " NIVARA_SOURCE_DIR "/tools/debug sim " +
      image);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The pc before the reset (in SystemInit, called from Reset_Handler), then the one after it.
  const std::size_t before = result.out.find("\npc ");
  const std::size_t after = result.out.rfind("\npc ");
  ASSERT_NE(before, after) << result.out << result.err;
  const std::string last = result.out.substr(after, result.out.find('\n', after + 1) - after);
  EXPECT_NE(last.find("<Reset_Handler>"), std::string::npos) << result.out;
}

}  // namespace
