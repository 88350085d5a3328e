// How much of the chip has a model: the peripheral blocks of the G070RB's memory map
// (sim/bus/memory_map.hpp) against those the board's bus answers with a model rather than the
// unimplemented-region device.
#include <iterator>
#include <string>

#include "bench/bench.hpp"
#include "sim/board/board.hpp"
#include "sim/bus/memory_map.hpp"

namespace {

NIVARA_BENCH("blocks") {
  sim::Board board;
  double modelled = 0;
  for (const auto& block : sim::memory_map::kPeripheralBlocks) {
    const std::string answer = board.bus().describe(block.base);
    if (answer.rfind("unimplemented", 0) != 0 && answer != "unmapped") ++modelled;
  }
  return {
      {"peripheral_blocks_modelled", modelled, "blocks"},
      {"peripheral_blocks_total", double(std::size(sim::memory_map::kPeripheralBlocks)), "blocks"},
  };
}

}  // namespace
