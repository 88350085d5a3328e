// The application's figures: the image's flash and RAM use, each thread's lowest free stack over a
// run with presses and a potentiometer sweep, the simulated-to-host time ratio of that run and how
// much fast-forward speeds it up, the host time of a simulated hour with the soak test's inputs,
// the cycles of one pass of the duty follower, and the status messages' start-to-start interval.
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"
#include "sim/elf/elf.hpp"
#include "sim/rtos/kernel_view.hpp"

namespace {

using sim::Picos;

std::uint32_t symbol_address(const sim::ElfImage& image, const char* name) {
  const auto symbol = image.find(name);
  if (!symbol) throw std::runtime_error(std::string("nivara.elf has no symbol ") + name);
  return symbol->address;
}

// Free bytes at the bottom of a thread's stack: the kernel's 0xA5 fill never overwritten. The
// stack's lowest address comes from the kernel's debug table.
std::uint32_t stack_free(sim::Board& board, const char* handle) {
  const std::uint32_t task = board.read32(board.address_of(handle));
  if (task == 0) throw std::runtime_error(std::string(handle) + " is NULL");
  const sim::KernelView kernel(board);
  if (!kernel.present()) throw std::runtime_error("nivara.elf exports no kernel debug table");
  const std::uint32_t bottom = kernel.stack_of(task).first;
  std::uint32_t n = 0;
  while (n < 4096 && board.read8(bottom + n) == 0xA5) ++n;
  return n;
}

// Starts of the status messages (each begins with two line feeds; no other pair occurs).
std::vector<Picos> message_starts(const std::vector<sim::SerialByte>& bytes) {
  std::vector<Picos> starts;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i].value == '\n' && bytes[i + 1].value == '\n') starts.push_back(bytes[i].time);
  return starts;
}

void run(sim::Board& board, Picos duration) {
  const sim::StopReason stop = board.run_for(duration);
  if (stop.kind != sim::StopKind::kTimeLimit) throw std::runtime_error(stop.describe());
}

// Host time as CPU time of this process: the machine is shared, and waiting for a core is not the
// simulator's cost.
double cpu_seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// A minute of the board: presses every 1.3 s, the potentiometer sweeping up and down. Returns the
// host seconds it took.
double run_minute(sim::Board& board) {
  constexpr unsigned kSteps = 600;  // 100 ms each
  const std::clock_t start = std::clock();
  for (unsigned step = 0; step < kSteps; ++step) {
    unsigned code = (step * 173u) % 8190u;
    if (code > 4095) code = 8190 - code;
    board.set_pot_code(static_cast<std::uint16_t>(code));
    if (step % 13 == 5) {
      board.press_button();
      run(board, sim::picos_from_ms(3));
      board.release_button();
      run(board, sim::picos_from_ms(97));
    } else {
      run(board, sim::picos_from_ms(100));
    }
  }
  return cpu_seconds_since(start);
}

NIVARA_BENCH("app") {
  const sim::ElfImage image = sim::load_elf_file(bench::image("nivara.elf"));
  const auto at = [&](const char* name) { return symbol_address(image, name); };
  const double data = at("_edata") - at("_sdata");
  const double bss = at("_ebss") - at("_sbss");
  const double flash = (at("_sidata") - 0x0800'0000u) + data;

  sim::Board board;
  board.load(image);
  board.reset();
  const double host_s = run_minute(board);
  const double simulated_s = static_cast<double>(board.now()) / 1e12;

  // The same minute running every pass.
  sim::Board slow;
  slow.set_fast_forward(false);
  slow.load(image);
  slow.reset();
  const double slow_host_s = run_minute(slow);
  if (slow.cycles() != board.cycles() || slow.serial_bytes().size() != board.serial_bytes().size())
    throw std::runtime_error("the minute without fast-forward ran differently");

  const auto starts = message_starts(board.serial_bytes());
  if (starts.size() < 3) throw std::runtime_error("fewer than three status messages");
  const double interval_ms = static_cast<double>(starts.back() - starts.front()) / 1e9 /
                             static_cast<double>(starts.size() - 1);

  const std::vector<bench::Figure> figures = {
      {"flash_bytes", flash, "B"},
      {"ram_bytes", data + bss, "B"},
      {"stack_free_min_LedBlink", static_cast<double>(stack_free(board, "LedBlinkHandle")), "B"},
      {"stack_free_min_PWMLed", static_cast<double>(stack_free(board, "PWMLedHandle")), "B"},
      {"stack_free_min_UartTransmit", static_cast<double>(stack_free(board, "UartTransmitHandle")),
       "B"},
      {"nivara_realtime", simulated_s / host_s, "x"},
      {"fast_forward_speedup", slow_host_s / host_s, "x"},
      {"message_interval_ms", interval_ms, "ms"},
  };
  return figures;
}

// An hour of the board with the soak test's inputs: the potentiometer stepping every second, a
// press (sometimes chattering) every 7 s.
NIVARA_BENCH("app") {
  sim::Board board;
  board.load_elf(bench::image("nivara.elf"));
  board.reset();
  board.keep_pin_history(false);
  const std::clock_t start = std::clock();
  for (unsigned second = 0; second < 3600; ++second) {
    unsigned code = (second * 331u) % 8190u;
    if (code > 4095) code = 8190 - code;
    board.set_pot_code(static_cast<std::uint16_t>(code));
    run(board, sim::picos_from_ms(500));
    if (second % 7 == 3) {
      board.press_button(
          sim::BounceTrain{second % 3 == 0 ? 8u : 0u, sim::picos_from_us(300), second});
      run(board, sim::picos_from_ms(30));
      board.release_button();
    }
    run(board, sim::picos_from_s(second + 1) - board.now());
  }
  return {{"hour_wall_seconds", cpu_seconds_since(start), "s"}};
}

// One pass of "PWMLed": consecutive entries of HAL_ADC_GetValue, which only that thread calls once
// the kernel runs. The shortest of several passes is the one no interrupt or switch stretched.
NIVARA_BENCH("app") {
  sim::Board board;
  board.load_elf(bench::image("nivara.elf"));
  board.reset();
  board.set_pot_code(2047);
  run(board, sim::picos_from_ms(50));
  const std::uint32_t entry = board.address_of("HAL_ADC_GetValue") & ~1u;
  std::uint64_t best = ~std::uint64_t{0};
  std::uint64_t previous = 0;
  for (int pass = 0; pass < 200; ++pass) {
    const sim::StopReason stop = board.run_to(entry, sim::picos_from_ms(20));
    if (stop.kind != sim::StopKind::kAddress) throw std::runtime_error(stop.describe());
    const std::uint64_t now = board.cycles();
    if (pass > 0 && now - previous < best) best = now - previous;
    previous = now;
    board.step();  // leave the address so the next run_to finds the next pass
  }
  return {{"duty_pass_cycles", static_cast<double>(best), "cycles"}};
}

}  // namespace
