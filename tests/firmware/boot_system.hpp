// Running an image in the simulator for the boot tests.
#pragma once

#include <gtest/gtest.h>

#include "sim/sys/system.hpp"

namespace boot {

// Resets `system` and runs it until the core reaches main; fails the test if it does not within
// `limit_us` of simulated time. Call through ASSERT_NO_FATAL_FAILURE.
inline void run_to_main(sim::System& system, unsigned limit_us = 10'000) {
  system.reset();
  const std::uint32_t main_address = system.address_of("main") & ~1u;
  const sim::StopReason stop = system.run_to(main_address, sim::picos_from_us(limit_us));
  ASSERT_EQ(stop.kind, sim::StopKind::kAddress) << stop.describe();
}

}  // namespace boot
