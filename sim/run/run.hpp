// One run of an image on the board, as every front end (the terminal run, `--gdb`, `--web`, a
// scenario, a picture) has it: the board, loaded and reset, with its kernel view and stack guard;
// the timed inputs, scheduled and given from outside; the slices the run advances in; the pacer;
// and the meters the summary, the steps and the page read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/board/facts.hpp"
#include "sim/board/knobs.hpp"
#include "sim/elf/elf.hpp"
#include "sim/rtos/kernel_view.hpp"
#include "sim/rtos/stack_guard.hpp"
#include "sim/run/inputs.hpp"
#include "sim/run/meters.hpp"
#include "sim/run/pacer.hpp"

namespace sim {

struct RunSettings {
  bool fast_forward = true;                // skip passes of steady loops (exact)
  double pot_volts = board::kPotMidScale;  // where the potentiometer stands at reset
  bool echo_diagnostics = true;            // each report on stderr as it is made
  std::FILE* report = stderr;              // the stack guard's reports
  // What a campaign varies, set before the reset the run starts from (sim/board/knobs.hpp).
  std::optional<std::uint64_t> seed = {};
  std::vector<KnobSetting> knobs = {};
};

// Where a run ends: a simulated time, a number of cycles, or neither (until stopped).
struct RunLimit {
  std::optional<Picos> end = {};             // simulated time
  std::optional<std::uint64_t> cycles = {};  // cycles from the start of the run
};

class Run {
 public:
  // Simulated time between two looks at the world (keys, sockets, signals, the wall clock).
  static constexpr Picos kSlice = picos_from_ms(10);
  static constexpr std::uint64_t kSliceCycles = 1'000'000;  // the same for runs by cycles

  // Loads `image` into a new board, sets its knobs and resets it; keeps no histories (memory stays
  // flat). A combination of knobs that would do nothing throws std::invalid_argument.
  Run(const ElfImage& image, const RunSettings& settings);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Board& board() { return *board_; }
  const Board& board() const { return *board_; }
  KernelView& kernel() { return kernel_; }
  StackGuard& guard() { return guard_; }
  Meters& meters() { return meters_; }
  const Meters& meters() const { return meters_; }
  Pacer& pacer() { return pacer_; }

  // Each input on the board's event queue at its time (see schedule_inputs).
  void schedule(const std::vector<TimedInput>& inputs);
  // An input from outside, acting now; kept with the scheduled ones in inputs().
  void apply(TimedInput input);
  // The inputs scheduled and applied so far, in the order given.
  const std::vector<TimedInput>& inputs() const { return inputs_; }

  // The slices start here (now): each runs up to kSlice (or kSliceCycles) toward `limit`. A free
  // run's slices follow one another; a run that a debugger or a page stops and resumes at will
  // (`from_now`) starts each slice where the board stands and counts the board's cycles.
  void start_slices(const RunLimit& limit, bool from_now = false);
  bool limit_reached() const;
  // Runs the next slice; kTimeLimit or kCycleLimit when it ran to its end.
  StopReason run_slice();

 private:
  std::uint64_t cycles_since_start() const;

  std::unique_ptr<Board> board_;
  // Declared after the board they watch, so they go before it.
  KernelView kernel_;
  StackGuard guard_;
  Meters meters_;
  Pacer pacer_;
  std::vector<TimedInput> inputs_;
  RunLimit limit_;
  Picos target_ = 0;  // the end of the last slice run to its end
  std::uint64_t start_cycles_ = 0;
  std::uint64_t cycles_run_ = 0;
  bool from_now_ = false;
};

}  // namespace sim
