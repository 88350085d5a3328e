// `make flash` with no NUCLEO-G070RB attached: one line saying so, and a non-zero exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/command.hpp"

namespace {

TEST(Flash, WithoutABoardOneLineAndFailure) {
  if (!nivara_test::have_program("openocd"))
    GTEST_SKIP() << "openocd is not installed (make flash installs it on first use)";
  const auto result = nivara_test::run_command(std::string(NIVARA_SOURCE_DIR "/tools/flash ") +
                                               NIVARA_FIRMWARE_DIR "/nivara.elf");
  if (result.status == 0) GTEST_SKIP() << "a board is attached and was programmed";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind("make flash: ", 0), 0u) << result.err;
}

}  // namespace
