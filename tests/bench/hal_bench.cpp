// HAL figures: cycles of one HAL tick interrupt (TIM6 exception entry to its return, measured on
// nivara.elf after the set-up, so at 64 MHz with two wait states; also with the flash wait states
// left out of the core's timing, as a zero-wait-state part would run it), and the flash the HAL
// library takes in the image (from the linker map).
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"
#include "sim/cpu/cpu.hpp"

namespace {

constexpr std::uint32_t kTim6Exception = 16 + 17;

unsigned exception_number(const sim::System& system) {
  return system.xpsr() & 0x3Fu;
}

double tick_isr_cycles(bool wait_states) {
  sim::Board board;
  board.load_elf(bench::image("nivara.elf"));
  board.reset();
  board.run_for(sim::picos_from_ms(20));  // past the set-up, tick at 64 MHz
  board.cpu().set_wait_states(wait_states);
  // Step to the instruction boundary where the TIM6 exception is taken...
  std::uint64_t before = 0;
  unsigned interrupted = 0;
  for (unsigned steps = 0;; ++steps) {
    if (steps > 1'000'000) throw std::runtime_error("no TIM6 exception within 1M instructions");
    const unsigned from = exception_number(board);
    const std::uint64_t at = board.cycles();
    board.step();
    if (from != kTim6Exception && exception_number(board) == kTim6Exception) {
      before = at;
      interrupted = from;
      break;
    }
  }
  // ...then to the boundary where it has returned to the interrupted context.
  for (unsigned steps = 0;; ++steps) {
    if (steps > 10'000) throw std::runtime_error("TIM6 handler did not return");
    board.step();
    if (exception_number(board) == interrupted) return double(board.cycles() - before);
  }
}

// Bytes of flash holding input sections of libnivara_hal.a: code and constants at their flash
// addresses, initialised data by size (its load image is in flash too).
double hal_flash_bytes() {
  const std::string path = bench::image("nivara.map");
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open");
  std::stringstream text;
  text << in.rdbuf();
  const std::string map = text.str();
  const auto start = map.find("Linker script and memory map");
  if (start == std::string::npos) throw std::runtime_error(path + ": no memory map");
  // " .text.name  0xADDR  0xSIZE  file", the name possibly on the line before.
  const std::regex line(R"((\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S*libnivara_hal\.a\()");
  std::uint64_t bytes = 0;
  std::string last_name;
  std::istringstream lines(map.substr(start));
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) {
      const std::string name = m[1].matched ? m[1].str() : last_name;
      const std::uint64_t address = std::stoull(m[2].str(), nullptr, 16);
      const std::uint64_t size = std::stoull(m[3].str(), nullptr, 16);
      const bool in_flash = address >= 0x0800'0000 && address < 0x0802'0000;
      const bool data = name.rfind(".data", 0) == 0 && address >= 0x2000'0000;
      if (in_flash || data) bytes += size;
    }
    const auto first = l.find_first_not_of(' ');
    if (first != std::string::npos && l[first] == '.')
      last_name = l.substr(first, l.find(' ', first) - first);
  }
  return double(bytes);
}

}  // namespace

NIVARA_BENCH("hal") {
  return {{"hal_tick_isr_cycles", tick_isr_cycles(true), "cycles"},
          {"hal_tick_isr_cycles_0ws", tick_isr_cycles(false), "cycles"},
          {"hal_flash_bytes", hal_flash_bytes(), "bytes"}};
}
