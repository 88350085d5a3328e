// Board speed: tests/images/board_bench keeps TIM1 (10 kHz PWM), TIM6 (1 kHz interrupt), ADC1
// (continuous) and USART2 (back-to-back bytes) busy while the core never sleeps. After the image's
// set-up the board runs two simulated seconds with the pin history, the serial terminal and the
// PWM meter all recording; the figures are simulated time over host time and simulated core
// cycles per host second (the goal is 5x real time, 320 M cycles per second at 64 MHz).
#include <chrono>
#include <stdexcept>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"

namespace {

using Clock = std::chrono::steady_clock;

NIVARA_BENCH("board") {
  sim::Board board;
  board.load_elf(bench::image("tests/board/board_bench.elf"));
  board.reset();
  board.set_pot_volts(1.2);
  board.run_for(sim::picos_from_ms(50));  // clock tree, peripherals, first bytes
  if (board.clocks().state().hclk_hz != 64'000'000)
    throw std::runtime_error("board_bench image did not reach 64 MHz");

  constexpr sim::Picos kSimulated = sim::picos_from_s(2);
  const std::uint64_t cycles_before = board.cycles();
  const std::size_t bytes_before = board.serial_bytes().size();
  const auto start = Clock::now();
  const sim::StopReason stop = board.run_for(kSimulated);
  const double host = std::chrono::duration<double>(Clock::now() - start).count();
  if (stop.kind != sim::StopKind::kTimeLimit) throw std::runtime_error(stop.describe());
  const double cycles = static_cast<double>(board.cycles() - cycles_before);
  const double bytes = static_cast<double>(board.serial_bytes().size() - bytes_before);
  if (bytes < 20'000) throw std::runtime_error("USART2 was not kept busy");

  return {
      {"board_realtime", static_cast<double>(kSimulated) / sim::kPicosPerSecond / host, "x"},
      {"board_sim_cycles_per_second", cycles / host / 1e6, "Mcycles/s"},
      {"board_serial_bytes_per_sim_second", bytes / 2, "bytes/s"},
  };
}

}  // namespace
