// The run behind the browser board: the board, the page's commands (B1, the potentiometer, text
// for RX, pause, resume, reset, speed, save) turned into the same timed inputs a scenario holds,
// and the messages the page draws from (serial text, state, the LD4 and PA8 edges). It knows
// nothing of sockets, so tests drive it message by message.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/run/inputs.hpp"
#include "sim/run/run.hpp"

namespace sim::web {

enum class Speed { kRealTime, kTenTimes, kMax };
const char* speed_name(Speed speed);  // "1x", "10x", "max"
double speed_factor(Speed speed);     // 1, 10, 0 for as fast as possible

class LiveRun {
 public:
  using RunFactory = std::function<std::unique_ptr<Run>()>;
  static constexpr std::size_t kMaxEdgesPerFrame = 4000;
  static constexpr std::size_t kMaxSendText = 256;

  // `make_run` gives a new run (its board loaded, just after reset); `inputs` are scheduled on the
  // first one. Each run has the kernel's stack guard, as a terminal run does: an overflow is
  // reported once per task (where the run's settings say) and in the frames, and the run goes on.
  LiveRun(RunFactory make_run, std::vector<TimedInput> inputs, std::string image_name);

  Run& run() { return *run_; }
  Board& board() { return run_->board(); }
  bool paused() const { return paused_ || halted_.has_value(); }
  Speed speed() const { return speed_; }
  void set_speed(Speed speed) { speed_ = speed; }
  // Counts up on every reset, pause, resume and speed change: the pacing starts again there.
  std::uint64_t pacing_epoch() const { return pacing_epoch_; }

  // One message from the page. Returns the reply for the sender: an error (nothing changed), or
  // the saved scenario; nothing for commands whose effect the next state shows.
  std::optional<std::string> handle(std::string_view message);

  // Runs the board for up to `duration` unless paused; a lockup or BKPT halts the run.
  void advance(Picos duration);
  // Where every run of the page ends (simulated time), if anywhere.
  void set_end(std::optional<Picos> end);
  // Runs the next slice (Run::kSlice, up to the end) unless paused; a lockup or BKPT halts it.
  void advance_slice();
  bool limit_reached() const { return run_->limit_reached(); }

  // The run so far as a YAML scenario that `--scenario` replays, ending where it was saved.
  std::string scenario() const;
  const std::vector<TimedInput>& inputs() const { return run_->inputs(); }

  // What a newly opened page needs, and what changed since the last frame.
  // Edges dropped from a frame leave a gap in the waveform; serial text is never dropped.
  struct Message {
    std::string text;
    bool droppable = false;
  };
  std::string hello() const;
  std::vector<Message> frame(double real_time_factor);

 private:
  void start(std::vector<TimedInput> inputs);
  void set_button(bool pressed);
  void set_pot(double volts);
  void send(const std::string& text);
  void restart();

  RunFactory make_run_;
  std::string image_name_;
  std::unique_ptr<Run> run_;
  std::size_t reports_sent_ = 0;
  // The LD4 and PA8 edges since the last frame, the latest kept, for the waveform; everything
  // else a frame shows comes from the run's meters, so a run of any length keeps its memory flat.
  std::shared_ptr<std::deque<PinChange>> edges_;
  std::uint64_t rx_bytes_ = 0;
  std::optional<Picos> end_;
  std::optional<std::string> halted_;
  bool paused_ = false;
  Speed speed_ = Speed::kRealTime;
  std::uint64_t pacing_epoch_ = 0;
  std::uint64_t run_number_ = 1;
};

}  // namespace sim::web
