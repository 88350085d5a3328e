// A GTKWave save file for the board's VCD trace, so that GTKWave opens with every traced signal
// shown: the LED, B1, the PWM output and the serial lines as bits, and PA1 as an analogue curve
// several rows high, held between its set points, and the whole run in view. GTKWave has no UART
// decoder of its own; the file names sigrok's instead.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace sim {

// `vcd` is the trace's path as GTKWave should open it; `save_file` the path of this file;
// `end_ticks` where the trace ends, in its timescale.
void write_gtkw(std::ostream& out, const std::string& vcd, const std::string& save_file,
                std::uint64_t end_ticks);

}  // namespace sim
