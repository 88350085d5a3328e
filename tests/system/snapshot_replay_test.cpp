// Guards machine snapshots: running on from a restored snapshot repeats the straight run to the
// byte (cycles, registers, SRAM, pin changes, serial bytes, PWM periods), wherever it was taken,
// with and without fast-forward.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "system_support.hpp"

namespace nivara_test {
namespace {

class Snapshots : public BoardTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.set_fast_forward(GetParam());
  }
};

// Everything a run leaves behind, as bytes, so one comparison covers it all.
std::string observations(sim::Board& board) {
  std::string out = machine_state_bytes(board);
  const auto put = [&out](const auto& value) { append_bytes(out, value); };
  for (const auto& c : board.pin_changes()) {
    put(c.time);
    put(c.pin.port);
    put(c.pin.number);
    put(c.level);
  }
  out += '|';
  for (const auto& b : board.serial_bytes()) {
    put(b.time);
    put(b.value);
    put(b.framing_error);
  }
  out += '|';
  for (const auto& p : board.pwm_periods()) {
    put(p.start);
    put(p.length);
    put(p.high);
  }
  return out;
}

TEST_P(Snapshots, RunOnFromARestoredSnapshotRepeatsTheStraightRun) {
  // Inputs while the snapshots are taken: queued events (button, potentiometer, a byte sent to the
  // chip) that the snapshots carry, so every peripheral, the parts and the kernel are busy.
  board_.scheduler().at(sim::picos_from_ms(120), [this] { board_.press_button({6, 40'000'000}); });
  board_.scheduler().at(sim::picos_from_ms(190), [this] { board_.release_button(); });
  board_.scheduler().at(sim::picos_from_ms(150), [this] { board_.set_pot_volts(2.2); });
  board_.scheduler().at(sim::picos_from_ms(210), [this] { board_.serial_send('x'); });
  board_.scheduler().at(sim::picos_from_ms(260), [this] { board_.set_pot_code(700); });
  const sim::Picos end = sim::picos_from_ms(420);

  // Snapshots at odd instants (mid-boot, mid-bounce, mid-conversion), and in the middle of
  // serial frames going out, then the end.
  std::vector<sim::Snapshot> snapshots;
  for (sim::Picos t = sim::picos_from_us(1'730); t < end; t += sim::picos_from_us(37'300)) {
    run_until_time(t);
    snapshots.push_back(board_.snapshot());
    if (snapshots.size() == 4) {
      const std::size_t bytes = board_.serial_bytes().size();
      board_.run_until([&] { return board_.serial_bytes().size() > bytes; },
                       sim::picos_from_ms(400));
      for (int i = 0; i < 3; ++i) {
        run_ms(0.0271);
        snapshots.push_back(board_.snapshot());
      }
    }
  }
  run_until_time(end);
  const std::string straight = observations(board_);
  ASSERT_GE(board_.serial_bytes().size(), 60u);

  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    SCOPED_TRACE("snapshot at " + std::to_string(snapshots[i].time) + " ps");
    board_.restore(snapshots[i]);
    EXPECT_EQ(board_.now(), snapshots[i].time);
    EXPECT_EQ(board_.instructions(), snapshots[i].instructions);
    run_until_time(end);
    EXPECT_TRUE(observations(board_) == straight);
  }
  // A snapshot holds the machine in a few kilobytes.
  for (const auto& snapshot : snapshots) EXPECT_LT(snapshot.memory(), 16'384u);
}

// Two runs with the same inputs save the same machine state, byte for byte: the state holds
// fields, never the padding between them (the serial line's recorded edges, the knobs).
TEST(SnapshotBytes, TwoIdenticalRunsSaveTheSameState) {
  std::vector<std::uint8_t> states[2];
  for (auto& state : states) {
    auto board = std::make_unique<sim::Board>();
    board->load_elf(NIVARA_FIRMWARE_DIR "/nivara.elf");
    board->reset();
    board->scheduler().at(sim::picos_from_ms(20), [&] { board->serial_send('x'); });
    board->scheduler().at(sim::picos_from_ms(30), [&] { board->press_button({6, 40'000'000}); });
    board->run_for(sim::picos_from_us(20'087));  // in the middle of the byte coming in
    state = board->snapshot().state;
    // The next board's small allocations land in memory filled with something else.
    std::vector<std::vector<std::uint8_t>> dirt;
    for (std::size_t n = 0; n < 4096; ++n) dirt.emplace_back(16 + n % 240, std::uint8_t(n));
  }
  EXPECT_TRUE(states[0] == states[1]);
}

INSTANTIATE_TEST_SUITE_P(FastForward, Snapshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace nivara_test
