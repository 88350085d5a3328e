#include "sim/run/run.hpp"

#include <algorithm>

#include "sim/run/board_inputs.hpp"

namespace sim {
namespace {

std::unique_ptr<Board> loaded_board(const ElfImage& image, const RunSettings& settings) {
  auto board = std::make_unique<Board>();
  board->diagnostics().set_echo(settings.echo_diagnostics);
  board->set_fast_forward(settings.fast_forward);
  board->load(image);
  apply_knobs(*board, settings.seed, settings.knobs);
  board->reset();
  board->set_pot_volts(settings.pot_volts);
  board->keep_histories(false);
  return board;
}

}  // namespace

Run::Run(const ElfImage& image, const RunSettings& settings)
    : board_(loaded_board(image, settings)),
      kernel_(*board_),
      guard_(*board_, kernel_, settings.report),
      meters_(*board_) {}

void Run::schedule(const std::vector<TimedInput>& inputs) {
  schedule_inputs(*board_, inputs);
  inputs_.insert(inputs_.end(), inputs.begin(), inputs.end());
}

void Run::apply(TimedInput input) {
  input.time = board_->now();
  apply_input(*board_, input);
  inputs_.push_back(std::move(input));
}

void Run::start_slices(const RunLimit& limit, bool from_now) {
  limit_ = limit;
  from_now_ = from_now;
  target_ = board_->now();
  start_cycles_ = board_->cycles();
  cycles_run_ = 0;
}

// A reset of the chip under a debugger starts the count again.
std::uint64_t Run::cycles_since_start() const {
  return board_->cycles() - std::min(start_cycles_, board_->cycles());
}

bool Run::limit_reached() const {
  if (from_now_) {
    if (limit_.cycles) return cycles_since_start() >= *limit_.cycles;
    return limit_.end && board_->now() >= *limit_.end;
  }
  if (limit_.cycles) return cycles_run_ >= *limit_.cycles;
  return limit_.end && target_ >= *limit_.end;
}

StopReason Run::run_slice() {
  StopReason reason;
  if (from_now_) {
    target_ = board_->now();
    cycles_run_ = cycles_since_start();
  }
  if (limit_.cycles) {
    const std::uint64_t left = *limit_.cycles - std::min(cycles_run_, *limit_.cycles);
    const std::uint64_t chunk = std::min(left, kSliceCycles);
    // Counted as run, not as asked: a slice ends on the first instruction boundary at or past
    // its chunk, and the next chunk takes the overshoot off, so the run ends on the first
    // boundary at or past the limit. (A reset in the slice starts the core's count again.)
    const std::uint64_t before = board_->cycles();
    reason = board_->run_cycles(chunk);
    const std::uint64_t after = board_->cycles();
    cycles_run_ += after >= before ? after - before : after;
    return reason;
  }
  const Picos next = limit_.end ? std::min(target_ + kSlice, *limit_.end) : target_ + kSlice;
  if (next > board_->now()) reason = board_->run_for(next - board_->now());
  if (reason.kind == StopKind::kTimeLimit) target_ = next;
  return reason;
}

}  // namespace sim
