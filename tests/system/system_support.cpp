// Shared fixture of the whole-board tests.
#include "system_support.hpp"

#include <cstdio>

namespace nivara_test {

std::vector<Message> split_messages(const std::vector<sim::SerialByte>& bytes) {
  std::vector<Message> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool starts =
        bytes[i].value == '\n' && i + 1 < bytes.size() && bytes[i + 1].value == '\n';
    if (starts || out.empty()) out.push_back(Message{bytes[i].time, bytes[i].time, {}});
    out.back().text.push_back(static_cast<char>(bytes[i].value));
    out.back().end = bytes[i].time;
  }
  return out;
}

std::string expected_message(unsigned led_period, unsigned duty) {
  char text[64];
  std::snprintf(text, sizeof text, "\n\nLD4 Periyodu = %4u ms.\nPWM Duty Cycle = %%%3u", led_period,
                duty);
  return text;
}

void BoardTest::SetUp() {
  board.load_elf(NIVARA_FIRMWARE_DIR "/nivara.elf");
  board.reset();
}

void BoardTest::run_until_time(sim::Picos t) {
  if (t <= board.now()) return;
  const sim::StopReason stop = board.run_for(t - board.now());
  ASSERT_EQ(stop.kind, sim::StopKind::kTimeLimit) << stop.describe();
}

void BoardTest::run_ms(double ms) {
  run_until_time(board.now() + static_cast<sim::Picos>(ms * 1e9));
}

void BoardTest::boot_to_threads() {
  const sim::StopReason stop =
      board.run_to(board.address_of("StartUartTransmit") & ~1u, sim::picos_from_ms(200));
  ASSERT_EQ(stop.kind, sim::StopKind::kAddress) << stop.describe();
}

std::uint32_t BoardTest::hal_tick() {
  return board.read32(board.address_of("uwTick"));
}
std::uint16_t BoardTest::led_period() {
  return board.read16(board.address_of("led_period"));
}

void BoardTest::run_to_tick_edge() {
  const std::uint32_t address = board.address_of("uwTick");
  const std::uint32_t start = board.read32(address);
  const sim::StopReason stop =
      board.run_until([&] { return board.read32(address) != start; }, sim::picos_from_ms(2));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
}

void BoardTest::click(double hold_ms) {
  board.press_button();
  run_ms(hold_ms);
  board.release_button();
}

}  // namespace nivara_test
