// Guards osDelay timing: n ticks counted from the current tick wherever in the tick the call
// comes, osDelay(0) returning at once without a switch, and delays across the 2^32 tick wrap.
#include <gtest/gtest.h>

#include "kernel_image.hpp"

namespace kernel_test {
namespace {

using Delay = KernelImage;

TEST_F(Delay, BlocksExactlyTheTicksAskedFor) {
  ASSERT_NO_FATAL_FAILURE(boot("delay"));
  ASSERT_NO_FATAL_FAILURE(run_to_phase(2));
  const std::uint32_t delays[] = {1, 2, 3, 7, 1, 5};
  for (std::uint32_t slot = 0; slot < 6; ++slot) {
    const std::uint32_t before = result(slot * 3);
    const std::uint32_t after = result(slot * 3 + 1);
    EXPECT_EQ(after - before, delays[slot]) << "osDelay(" << delays[slot] << ") from " << before;
    EXPECT_EQ(status(slot * 3 + 2), 0) << "osOK";
  }
}

TEST_F(Delay, ZeroReturnsAtOnceWithoutYielding) {
  ASSERT_NO_FATAL_FAILURE(boot("delay"));
  ASSERT_NO_FATAL_FAILURE(run_to_phase(2));
  sys_.run_until([&] { return tokens().find('Y') != std::string::npos; }, sim::picos_from_ms(200));
  EXPECT_EQ(result(30), 20u) << "bursts of osDelay(0) inside one tick";
  EXPECT_EQ(result(31), 0u) << "bursts during which the equal-priority counter thread ran";
  EXPECT_EQ(result(32), 0u) << "osDelay(0) results other than osOK";
}

TEST_F(Delay, AWokenThreadPreemptsItsSpinningPeerAtOnce) {
  ASSERT_NO_FATAL_FAILURE(boot("delay"));
  sys_.run_until([&] { return tokens().find('W') != std::string::npos; }, sim::picos_from_ms(400));
  ASSERT_NE(tokens().find('W'), std::string::npos);
  // Each wake-up runs at its tick and sleeps again within it: the wake ticks are 5 apart.
  for (unsigned i = 1; i < 6; ++i) EXPECT_EQ(result(40 + i) - result(39 + i), 5u) << i;
}

TEST_F(Delay, DelaysAcrossTheTickWrapEndOnTime) {
  ASSERT_NO_FATAL_FAILURE(boot("wrap"));
  sys_.run_until([&] { return tokens().size() >= 4; }, sim::picos_from_ms(100));
  EXPECT_EQ(tokens(), "acbd");
  struct Expected {
    std::uint32_t before, after;
  };
  const Expected expected[] = {{0xFFFF'FFF0, 0xFFFF'FFFE},
                               {0xFFFF'FFF0, 0x0000'0005},
                               {0xFFFF'FFF0, 0x0000'0000},
                               {0xFFFF'FFF3, 0x0000'0013}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(result(2 * i), expected[i].before) << "sleeper " << i;
    EXPECT_EQ(result(2 * i + 1), expected[i].after) << "sleeper " << i;
  }
}

}  // namespace
}  // namespace kernel_test
