#include "sim/trace/gtkw.hpp"

namespace sim {
namespace {

// Trace flags of GTKWave's save files (its TR_* bits), written in hex after '@'.
constexpr unsigned kRightJustify = 0x20;
constexpr unsigned kBinary = 0x08;
constexpr unsigned kBlank = 0x200;  // a row holding only its name: a comment
constexpr unsigned kAnalogInterpolated = 0x10000;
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

}  // namespace

void write_gtkw(std::ostream& out, const std::string& vcd, const std::string& save_file) {
  out << "[*] GTKWave save file written by nivara-sim for " << vcd << "\n"
      << "[*] USART2 TX (PA2) decoded: sigrok-cli -I vcd -i " << vcd
      << " -P uart:rx=PA2:baudrate=115200 -A uart=rx-data\n"
      << "[dumpfile] \"" << vcd << "\"\n"
      << "[savefile] \"" << save_file << "\"\n"
      << "[timestart] 0\n"
      << "[size] 1200 640\n"
      << "[pos] -1 -1\n"
      << "[treeopen] board.\n"
      << "[sst_width] 200\n"
      << "[signals_width] 180\n"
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
      << flags(kReal | kAnalogInterpolated) << "board.PA1\n"
      << flags(kAnalogBlankStretch);
  for (int row = 0; row < 4; ++row) out << "-\n";
}

}  // namespace sim
