// Guards the trap for interrupts without a handler: an enabled, pending IRQ routed to
// Default_Handler leaves the core looping at Default_Handler's own address, in that exception.
#include <gtest/gtest.h>

#include <string>

#include "boot_support.hpp"
#include "boot_system.hpp"
#include "sim/sys/system.hpp"

namespace {

constexpr std::uint32_t kNvicIser = 0xE000E100;
constexpr std::uint32_t kNvicIspr = 0xE000E200;

class BootDefaultHandler : public ::testing::TestWithParam<unsigned> {};

TEST_P(BootDefaultHandler, ForcedIrqParksTheCoreInDefaultHandler) {
  const unsigned irq = GetParam();
  sim::System system;
  system.load_elf(boot::firmware_file("nivara.elf"));
  ASSERT_NO_FATAL_FAILURE(boot::run_to_main(system));

  system.write32(kNvicIser, 1u << irq);
  system.write32(kNvicIspr, 1u << irq);
  const std::uint32_t trap = system.address_of("Default_Handler") & ~1u;
  system.run_for(sim::picos_from_us(100));
  EXPECT_EQ(system.reg(sim::kPC), trap);
  EXPECT_EQ(system.xpsr() & 0x3F, 16 + irq);  // IPSR: still in that exception

  // And it stays there: no return, no fault, nothing else runs.
  const std::uint64_t cycles = system.cycles();
  const sim::StopReason stop = system.run_for(sim::picos_from_ms(1));
  EXPECT_EQ(stop.kind, sim::StopKind::kTimeLimit) << stop.describe();
  EXPECT_EQ(system.reg(sim::kPC), trap);
  EXPECT_EQ(system.xpsr() & 0x3F, 16 + irq);
  EXPECT_GT(system.cycles(), cycles);
}

// The first IRQ, the last one, and the serial line's (which runs without its interrupt).
INSTANTIATE_TEST_SUITE_P(Irqs, BootDefaultHandler, ::testing::Values(0u, 28u, 29u),
                         [](const auto& info) { return "irq" + std::to_string(info.param); });

}  // namespace
