// Guards the run layer every front end shares: the board commands act and answer as `monitor`
// has them, the meters agree with what the board did, and a free run's slices end exactly at its
// limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/elf/elf.hpp"
#include "sim/run/commands.hpp"
#include "sim/run/run.hpp"

namespace {

using sim::Picos;
using sim::picos_from_ms;

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = NIVARA_FIRMWARE_DIR "/nivara.elf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
    image_ = sim::load_elf_file(path);
  }
  sim::ElfImage image_;
};

TEST_F(RunTest, BoardCommandsActAndAnswer) {
  sim::Run run(image_, {});
  const struct {
    const char* line;
    std::optional<std::string> reply;
  } cases[] = {
      {"press", "B1 pressed\n"},
      {"release", "B1 released\n"},
      {"volts 1.2", "potentiometer at 1.200 V\n"},
      {"volts 3.31", "usage: monitor volts V, with V from 0 to 3.3\n"},
      {"volts", "usage: monitor volts V, with V from 0 to 3.3\n"},
      {"volts 1x", "usage: monitor volts V, with V from 0 to 3.3\n"},
      {"press now", std::nullopt},  // a command without an argument takes none
      {"duty", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::board_command(run, c.line), c.reply) << c.line;
  EXPECT_EQ(run.board().pot_volts(), 1.2);
  // Only the accepted ones were given to the board, each kept as an input at its time.
  ASSERT_EQ(run.inputs().size(), 3u);
  EXPECT_EQ(run.inputs()[2], sim::TimedInput(run.board().now(), sim::InputKind::kVolts, 1.2));
  EXPECT_EQ(sim::board_commands_help("monitor "),
            "monitor press           press B1 (held until release)\n"
            "monitor release         release B1\n"
            "monitor volts V         set the potentiometer to V volts\n");
}

TEST_F(RunTest, MetersAgreeWithTheBoardAndSlicesEndAtTheLimit) {
  sim::Run run(image_, {});
  std::vector<Picos> ld4_edges;
  std::string serial;
  run.board().on_pin_change([&](const sim::PinChange& change) {
    if (change.pin == sim::board::kLd4) ld4_edges.push_back(change.time);
  });
  run.board().on_serial_byte([&](const sim::SerialByte& byte) { serial += char(byte.value); });
  const Picos end = picos_from_ms(1234) + 5;  // not a whole number of slices
  run.start_slices(sim::RunLimit{.end = end});
  while (!run.limit_reached()) {
    ASSERT_EQ(run.run_slice().kind, sim::StopKind::kTimeLimit);
  }
  // The last slice stops at the first instruction boundary at or past the limit: an instruction
  // is not split, so up to the cycles of the longest one (POP of 8 registers and PC, with the
  // flash wait states of its fetch) past it.
  EXPECT_GE(run.board().now(), end);
  EXPECT_LT(run.board().now(), end + 12 * 15'625);  // 12 cycles at 64 MHz

  sim::Meters& meters = run.meters();
  ASSERT_GE(ld4_edges.size(), 4u);
  EXPECT_EQ(meters.ld4_toggles(), ld4_edges.size());
  EXPECT_EQ(meters.ld4_last_edge(), ld4_edges.back());
  EXPECT_EQ(meters.ld4_previous_edge(), ld4_edges[ld4_edges.size() - 2]);
  EXPECT_NEAR(double(*meters.ld4_last_edge() - *meters.ld4_previous_edge()),
              double(picos_from_ms(200)), 1e6);  // the blink's 200 ms, within a microsecond
  ASSERT_TRUE(meters.last_pwm_period());
  EXPECT_EQ(meters.last_pwm_period()->duty_percent(), 50u);  // the pot at mid-scale
  EXPECT_EQ(meters.duty_low(), 0u);
  EXPECT_EQ(meters.duty_high(), 50u);
  EXPECT_EQ(meters.serial_bytes(), serial.size());
  EXPECT_EQ(meters.serial_tail(), serial);
  EXPECT_EQ(meters.take_serial(), serial);
  EXPECT_EQ(meters.take_serial(), "");
  EXPECT_EQ(meters.taken_serial_tail(), serial);
}

}  // namespace
