// Value Change Dump of the board's pins: one-bit wires for the digital pins and a `real` variable
// for the analogue input, readable by GTKWave and by sigrok's VCD input. The header carries no
// date or host data, so the same changes always give the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board/pin.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

class Board;

struct VcdWire {
  std::string name;
  Pin pin;
  bool initial = false;
};

class VcdWriter {
 public:
  // 100 ns keeps a UART bit (8.7 µs at 115200) and a PWM period exact to about 1 % and 0.001 %,
  // and keeps sigrok fast: its VCD input expands every timescale step into a sample.
  static constexpr Picos kDefaultTimescale = picos_from_ns(100);

  // Writes the header and the values at time 0. `timescale` must be 1, 10 or 100 of ps, ns, us,
  // ms or s.
  VcdWriter(std::ostream& out, std::vector<VcdWire> wires, std::string analog_name,
            double analog_initial, Picos timescale = kDefaultTimescale);

  // Changes of pins that are not traced are ignored. Times must not go backwards; a time within
  // the step already written lands on that step.
  void pin_changed(const PinChange& change);
  void analog_changed(Picos time, double value);
  // A last timestamp so viewers show the trace up to `end`.
  void finish(Picos end);

 private:
  void stamp(Picos time);
  static std::string format_real(double value);

  std::ostream& out_;
  std::vector<VcdWire> wires_;
  std::vector<bool> levels_;
  double analog_ = 0;
  Picos timescale_;
  std::uint64_t last_step_ = 0;
};

// The board's standard trace: PA5 (LD4), PA8 (PWM), PA2 (TX), PA3 (RX), PC13 (B1) and PA1 in
// volts, starting from the board's current levels. The writer follows every pin and
// potentiometer change from now on, so it must outlive the board's runs.
std::unique_ptr<VcdWriter> trace_board(Board& board, std::ostream& out);

}  // namespace sim
