#include "sim/trace/gtkw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {
namespace {

// Trace flags of GTKWave's save files (its TR_* bits), written in hex after '@'.
constexpr unsigned kRightJustify = 0x20;
constexpr unsigned kBinary = 0x08;
constexpr unsigned kBlank = 0x200;        // a row holding only its name: a comment
constexpr unsigned kAnalogStep = 0x8000;  // held between set points, as the pot is
constexpr unsigned kAnalogBlankStretch =
    0x20000;  // the blank rows that make an analogue trace tall
constexpr unsigned kReal = 0x40000;

std::string flags(unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  return "@" + text + "\n";
}

constexpr int kSignalsWidth = 260;  // room for a name and a value such as 3.300000
constexpr int kWavePixels = 1200 - 200 - kSignalsWidth - 40;

// GTKWave's zoom is a power of two of pixels per trace tick: the whole run in the wave pane.
std::string whole_run_zoom(std::uint64_t end_ticks) {
  const double zoom = -std::log2(double(std::max<std::uint64_t>(end_ticks, 1)) / kWavePixels);
  char text[32];
  std::snprintf(text, sizeof text, "*%.6f -1", zoom);
  std::string line = text;
  for (int marker = 0; marker < 26; ++marker) line += " -1";  // no named markers
  return line + "\n";
}

}  // namespace

void write_gtkw(std::ostream& out, const std::string& vcd, const std::string& save_file,
                std::uint64_t end_ticks) {
  out << "[*] GTKWave save file written by nivara-sim for " << vcd << "\n"
      << "[*] USART2 TX (PA2) decoded: sigrok-cli -I vcd -i " << vcd
      << " -P uart:rx=PA2:baudrate=115200 -A uart=rx-data\n"
      << "[dumpfile] \"" << vcd << "\"\n"
      << "[savefile] \"" << save_file << "\"\n"
      << whole_run_zoom(end_ticks) << "[timestart] 0\n"
      << "[size] 1200 640\n"
      << "[pos] -1 -1\n"
      << "[treeopen] board.\n"
      << "[sst_width] 200\n"
      << "[signals_width] " << kSignalsWidth << "\n"
      << "[sst_expanded] 1\n"
      << "[sst_vpaned_height] 160\n";
  static constexpr struct {
    const char* comment;
    const char* signal;
  } kBits[] = {
      {"LD4 (LED)", "board.PA5"},      {"B1 (button, low = pressed)", "board.PC13"},
      {"TIM1 CH1 (PWM)", "board.PA8"}, {"USART2 TX", "board.PA2"},
      {"USART2 RX", "board.PA3"},
  };
  for (const auto& bit : kBits) {
    out << flags(kBlank) << "-" << bit.comment << "\n"
        << flags(kRightJustify | kBinary) << bit.signal << "\n";
  }
  out << flags(kBlank) << "-potentiometer PA1 (volts)\n"
      << flags(kReal | kAnalogStep) << "board.PA1\n"
      << flags(kAnalogBlankStretch);
  for (int row = 0; row < 4; ++row) out << "-\n";
}

}  // namespace sim
