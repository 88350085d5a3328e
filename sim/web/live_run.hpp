// The run behind the browser board: the board, the page's commands (B1, the potentiometer, text
// for RX, pause, resume, reset, speed, save) turned into the same timed inputs a scenario holds,
// and the messages the page draws from (serial text, state, the LD4 and PA8 edges). It knows
// nothing of sockets, so tests drive it message by message.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/board.hpp"
#include "sim/run/inputs.hpp"
#include "sim/run/run.hpp"
#include "sim/web/trace_history.hpp"

namespace sim::web {

enum class Speed { kRealTime, kTenTimes, kMax };
const char* speed_name(Speed speed);  // "1x", "10x", "max"
double speed_factor(Speed speed);     // 1, 10, 0 for as fast as possible

// A file for a page, made and sent a part at a time.
class Parts {
 public:
  virtual ~Parts() = default;
  virtual bool done() const = 0;
  virtual std::string next_part() = 0;
};

// Text already made, in parts of kPartBytes.
class TextParts : public Parts {
 public:
  static constexpr std::size_t kPartBytes = 128 * 1024;
  explicit TextParts(std::string text) : text_(std::move(text)) {}
  bool done() const override { return sent_ >= text_.size() && started_; }
  std::string next_part() override;

 private:
  std::string text_;
  std::size_t sent_ = 0;
  bool started_ = false;
};

// The run's inputs as they stood at a Save, written as YAML a thousand inputs at a time so that
// a long run's scenario neither stops the board while it is written nor goes out as one message.
class SavedScenario : public Parts {
 public:
  static constexpr std::size_t kInputsPerPart = 1000;
  SavedScenario(std::vector<TimedInput> inputs, Picos end, std::string head);
  bool done() const override { return finished_; }
  std::string next_part() override;

 private:
  std::vector<TimedInput> inputs_;  // in time order
  Picos end_;
  std::string head_;
  std::size_t next_ = 0;
  Picos since_ = 0;
  bool finished_ = false;
};

class LiveRun {
 public:
  using RunFactory = std::function<std::unique_ptr<Run>()>;
  using PageId = std::uint64_t;
  static constexpr std::size_t kMaxEdgesPerFrame = 8000;
  static constexpr std::size_t kHelloEdges = 40000;  // history a newly opened page gets
  static constexpr std::size_t kMaxSendText = 256;
  // What one run keeps of the pages' commands; past either, commands that add an input are
  // refused until a Reset (a release of B1 always goes through).
  static constexpr std::size_t kMaxInputs = 100'000;
  static constexpr std::size_t kMaxSentBytes = 1024 * 1024;

  // `make_run` gives a new run (its board loaded, just after reset); `inputs` are scheduled on the
  // first one. Each run has the kernel's stack guard, as a terminal run does: an overflow is
  // reported once per task (where the run's settings say) and in the frames, and the run goes on.
  // `image_name` may be any bytes a file name holds: it is shown with what is not printable
  // UTF-8 escaped as \xNN, since the page's messages are JSON.
  LiveRun(RunFactory make_run, std::vector<TimedInput> inputs, std::string image_name);

  Run& run() { return *run_; }
  Board& board() { return run_->board(); }
  bool paused() const { return paused_ || halted_.has_value(); }
  Speed speed() const { return speed_; }
  void set_speed(Speed speed) { speed_ = speed; }
  // Counts up on every reset, pause, resume and speed change: the pacing starts again there.
  std::uint64_t pacing_epoch() const { return pacing_epoch_; }

  // One message from page `from`. Returns the reply for the sender: an error (nothing changed);
  // nothing for commands whose effect the next state shows. A save (the scenario) or a trace
  // (VCD and its GTKWave file) is answered in parts by next_download_part(). B1 is pressed while
  // any page holds it.
  std::optional<std::string> handle(std::string_view message, PageId from = 0);
  // A page has gone: what it held is let go, its downloads forgotten.
  void leave(PageId page);

  // Pages with a download under way, and the next message of one (the last part of each file
  // has "done": true).
  std::vector<PageId> downloading() const;
  std::optional<std::string> next_download_part(PageId page);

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
  std::vector<Message> frame(double real_time_factor, std::size_t pages = 1);

 private:
  void start(std::vector<TimedInput> inputs);
  void check_room(std::size_t text_bytes) const;
  void hold_button(PageId page, bool pressed);
  void set_button(bool pressed);
  std::string save_head() const;
  nlohmann::json changes(std::uint64_t from, std::uint64_t to) const;
  nlohmann::json bytes(std::uint64_t from, std::uint64_t to) const;
  void set_pot(double volts);
  void send(const std::string& text);
  void restart();

  RunFactory make_run_;
  std::string image_name_;
  std::unique_ptr<Run> run_;
  std::size_t reports_sent_ = 0;
  std::size_t sent_bytes_ = 0;
  std::set<PageId> holding_b1_;
  struct Download {
    const char* kind;
    const char* name;
    std::unique_ptr<Parts> parts;
  };
  std::map<PageId, std::deque<Download>> downloads_;
  // The traced pins' recent changes, bounded; everything else a frame shows comes from the run's
  // meters, so a run of any length keeps its memory flat.
  std::unique_ptr<TraceHistory> history_;
  std::uint64_t next_change_ = 0;  // the history's first change not yet in a frame
  std::uint64_t next_byte_ = 0;
  Picos frame_time_ = 0;  // the board's time at the last frame
  std::uint64_t rx_bytes_ = 0;
  std::optional<Picos> end_;
  std::optional<std::string> halted_;
  bool paused_ = false;
  Speed speed_ = Speed::kRealTime;
  std::uint64_t pacing_epoch_ = 0;
  std::uint64_t run_number_ = 1;
};

}  // namespace sim::web
