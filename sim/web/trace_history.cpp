#include "sim/web/trace_history.hpp"

#include <sstream>
#include <vector>

#include "sim/board/facts.hpp"
#include "sim/trace/vcd.hpp"

namespace sim::web {
namespace {

constexpr std::array<Pin, TraceHistory::kAnalog> kPins = {board::kLd4, board::kPwmOut, board::kTx,
                                                          board::kRx, board::kB1};

}  // namespace

TraceHistory::TraceHistory(Board& board) {
  for (std::size_t i = 0; i < kPins.size(); ++i) before_[i] = board.pin_level(kPins[i]) ? 1 : 0;
  before_[kAnalog] = board.pot_volts();
  board.on_pin_change([this](const PinChange& change) {
    for (std::size_t i = 0; i < kPins.size(); ++i) {
      if (kPins[i] == change.pin) add(change.time, i, change.level ? 1 : 0);
    }
  });
  board.on_pot_change([this](Picos time, double volts) { add(time, kAnalog, volts); });
  board.on_serial_byte([this](const SerialByte& byte) {
    bytes_.push_back({byte.time, byte.value});
    if (bytes_.size() > kMaxBytes) {
      bytes_.pop_front();
      ++first_byte_;
    }
  });
}

void TraceHistory::add(Picos time, std::size_t signal, double value) {
  changes_.push_back({time, static_cast<std::uint8_t>(signal), value});
  if (changes_.size() > kMaxChanges) {
    before_[changes_.front().signal] = changes_.front().value;
    changes_.pop_front();
    ++first_;
  }
}

std::array<double, TraceHistory::kNames.size()> TraceHistory::values_before(
    std::uint64_t number) const {
  auto values = before_;
  for (std::uint64_t i = first_; i < number && i < end(); ++i) values[at(i).signal] = at(i).value;
  return values;
}

std::string TraceHistory::vcd(Picos end) const {
  std::ostringstream out;
  std::vector<VcdWire> wires;
  for (std::size_t i = 0; i < kPins.size(); ++i) {
    wires.push_back(VcdWire{kNames[i], kPins[i], before_[i] != 0});
  }
  VcdWriter writer(out, std::move(wires), kNames[kAnalog], before_[kAnalog]);
  for (const Change& change : changes_) {
    if (change.signal == kAnalog) {
      writer.analog_changed(change.time, change.value);
    } else {
      writer.pin_changed({change.time, kPins[change.signal], change.value != 0});
    }
  }
  writer.finish(end);
  return out.str();
}

}  // namespace sim::web
