// Guards the memory map: flash and its alias, SRAM bounds, device dispatch by offset, overlap
// checks, unimplemented blocks reported once per register, and the core's device accesses seeing
// the exact time and honouring events a device schedules mid-run.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "cpu_fixture.hpp"
#include "sim/bus/bus.hpp"

namespace sim::testing {
namespace {

// Records each access with the scheduler time; a write schedules an event `delay` later.
class Probe final : public Device {
 public:
  explicit Probe(Scheduler& scheduler) : scheduler_(scheduler) {}
  const char* name() const override { return "probe"; }
  void state(StateArchive&) override {}
  bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override {
    times.push_back(scheduler_.now());
    offsets.push_back(offset);
    value = 0x1000 + offset + size;
    return offset < 0x10;
  }
  bool write(std::uint32_t offset, unsigned, std::uint32_t value) override {
    times.push_back(scheduler_.now());
    offsets.push_back(offset);
    scheduler_.after(value, [this] { fired.push_back(scheduler_.now()); });
    return true;
  }
  void reset() override { ++resets; }

  std::vector<Picos> times;
  std::vector<std::uint32_t> offsets;
  std::vector<Picos> fired;
  int resets = 0;

 private:
  Scheduler& scheduler_;
};

TEST(BusMap, FlashAliasSramBoundsAndUnmapped) {
  Diagnostics diagnostics;
  Bus bus(diagnostics);
  std::uint32_t v = 0;
  bus.flash()[0x10] = 0x5A;
  ASSERT_TRUE(bus.read(0x0800'0010, 1, v));
  EXPECT_EQ(v, 0x5Au);
  ASSERT_TRUE(bus.read(0x0000'0010, 1, v));  // alias at 0
  EXPECT_EQ(v, 0x5Au);
  EXPECT_TRUE(bus.read(0x0801'FFFC, 4, v));
  EXPECT_FALSE(bus.read(0x0802'0000, 4, v));
  EXPECT_TRUE(bus.write(0x2000'8FFC, 4, 1));
  EXPECT_FALSE(bus.write(0x2000'9000, 4, 1));  // SRAM is 36 KB
  EXPECT_FALSE(bus.read(0x2000'0001, 4, v));   // misaligned
  EXPECT_FALSE(bus.read(0x6000'0000, 4, v));
  EXPECT_FALSE(bus.read(0xA000'0000, 4, v));
  EXPECT_EQ(bus.describe(0x0000'0100), "flash");
  EXPECT_EQ(bus.describe(0x2000'0100), "SRAM");
  EXPECT_EQ(bus.describe(0x4000'4400), "unimplemented APB");
  EXPECT_EQ(bus.describe(0x3000'0000), "unmapped");
  EXPECT_TRUE(diagnostics.messages().empty());
}

TEST(BusMap, DevicesSeeOffsetsAndMustNotOverlap) {
  Diagnostics diagnostics;
  Scheduler scheduler;
  Bus bus(diagnostics);
  Probe probe(scheduler);
  bus.map(0x4000'4400, 0x400, probe);
  std::uint32_t v = 0;
  ASSERT_TRUE(bus.read(0x4000'4408, 2, v));
  EXPECT_EQ(v, 0x100Au);
  EXPECT_EQ(probe.offsets.back(), 8u);
  EXPECT_FALSE(bus.read(0x4000'4420, 4, v));  // refused by the device
  EXPECT_EQ(bus.describe(0x4000'4400), "probe");
  Probe other(scheduler);
  EXPECT_THROW(bus.map(0x4000'4000, 0x800, other), std::logic_error);
  bus.map(0x4000'4800, 0x400, other);
  bus.reset_devices();
  EXPECT_EQ(probe.resets, 1);
  EXPECT_EQ(other.resets, 1);
}

TEST(BusMap, UnimplementedRegistersReadZeroAndAreReportedOnce) {
  Diagnostics diagnostics;
  Bus bus(diagnostics);
  std::uint32_t v = 7;
  ASSERT_TRUE(bus.read(0x4000'5400, 4, v));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(bus.write(0x4000'5402, 2, 1));  // same register
  ASSERT_TRUE(bus.read(0x5000'1C00, 4, v));   // IOPORT
  ASSERT_TRUE(bus.read(0xE000'ED88, 4, v));   // private peripheral bus
  ASSERT_TRUE(bus.read(0x1FFF'7590, 4, v));   // system memory block (unique ID)
  ASSERT_EQ(diagnostics.messages().size(), 4u);
  EXPECT_NE(diagnostics.messages()[0].find("0x40005400 (APB)"), std::string::npos);
  EXPECT_NE(diagnostics.messages()[1].find("IOPORT"), std::string::npos);
}

using BusTiming = CoreTest;

TEST_F(BusTiming, DeviceAccessesSeeTheExactTime) {
  Probe probe(sys_.scheduler());
  sys_.bus().map(0x4000'4400, 0x400, probe);
  // ldr r1, =0x40004400; nop x3; ldr r0, [r1]; bkpt
  boot({0x4902, 0xBF00, 0xBF00, 0xBF00, 0x6808, 0xBE00, 0x4400, 0x4000});
  ASSERT_EQ(sys_.run_cycles(100).kind, StopKind::kBreakpoint);
  ASSERT_EQ(probe.times.size(), 1u);
  EXPECT_EQ(probe.times[0], cycles_to_picos(2 + 3, 16'000'000));  // start of the load
}

TEST_F(BusTiming, AnEventScheduledMidRunIsHonoured) {
  Probe probe(sys_.scheduler());
  sys_.bus().map(0x4000'4400, 0x400, probe);
  // ldr r1, =0x40004400; ldr r0, =delay; str r0, [r1]; b .
  boot({0x4901, 0x4802, 0x6008, 0xE7FE, 0x4400, 0x4000, 0x0000, 0x0000});
  const Picos delay = picos_from_us(3);
  sys_.write32(kCode + 12, static_cast<std::uint32_t>(delay));
  sys_.run_for(picos_from_us(100));
  ASSERT_EQ(probe.fired.size(), 1u);
  const Picos written = probe.times[0];
  EXPECT_EQ(probe.fired[0], written + delay);  // the event runs with the clock at its own time
}

}  // namespace
}  // namespace sim::testing
