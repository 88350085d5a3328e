// The board's standard set of traced signals, kept apart from the writer so that the writer
// alone does not pull in the board (vcd.hpp knows only its pin types).
#include "sim/board/board.hpp"
#include "sim/board/facts.hpp"
#include "sim/trace/vcd.hpp"

namespace sim {

std::unique_ptr<VcdWriter> trace_board(Board& board, std::ostream& out) {
  static constexpr struct {
    const char* name;
    Pin pin;
  } kSignals[] = {
      {"PA5", board::kLd4}, {"PA8", board::kPwmOut}, {"PA2", board::kTx},
      {"PA3", board::kRx},  {"PC13", board::kB1},
  };
  std::vector<VcdWire> wires;
  for (const auto& signal : kSignals) {
    wires.push_back(VcdWire{signal.name, signal.pin, board.pin_level(signal.pin)});
  }
  auto writer = std::make_unique<VcdWriter>(out, std::move(wires), "PA1", board.pot_volts());
  board.on_pin_change(
      [trace = writer.get()](const PinChange& change) { trace->pin_changed(change); });
  board.on_pot_change(
      [trace = writer.get()](Picos time, double volts) { trace->analog_changed(time, volts); });
  return writer;
}

}  // namespace sim
