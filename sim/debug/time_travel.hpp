// Reverse execution for the debugger, exact because the machine is deterministic: as the machine
// runs forward, snapshots of the whole machine are kept at regular instants of simulated time,
// with every input that reached it from outside a run (debugger writes, monitor commands, keys).
// Going back restores the latest snapshot before the target and runs forward again, applying the
// recorded inputs where they were applied, to the exact state: one debugger step back, or the
// latest breakpoint or watch hit before now. Running forward from a past state repeats the
// recorded future until an input changes it, which starts a new future from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/sys/system.hpp"

namespace sim {

class TimeTravel final : public System::History {
 public:
  struct Settings {
    Picos interval = picos_from_ms(10);  // simulated time between two snapshots
    Picos window = picos_from_s(12);  // how far back from the newest snapshot the history reaches
    std::size_t memory_limit = std::size_t{256} << 20;  // bytes; beyond it the oldest are dropped
  };
  // One forward step as the debugger makes it (System::debug_step), so that stepping back and
  // then forward lands on the same state.
  using Step = std::function<StopReason()>;

  // Attaches to `system` (set_history) and takes the first snapshot now.
  TimeTravel(System& system, Settings settings, Step step);
  explicit TimeTravel(System& system) : TimeTravel(system, Settings{}, {}) {}
  ~TimeTravel() override;
  TimeTravel(const TimeTravel&) = delete;
  TimeTravel& operator=(const TimeTravel&) = delete;

  struct Result {
    StopReason reason;          // kStep for a step back; the hit's own reason for a hit
    bool at_beginning = false;  // the history ran out: the machine is at its oldest state
    bool interrupted = false;   // the scan was asked to stop before it found a hit
  };
  // Asked between two parts of a long scan: true stops it.
  using Interrupted = std::function<bool()>;
  // Back to the state from which one forward step leads to now.
  Result step_back();
  // Back to the latest instant before now at which a forward run would have stopped: a debugger
  // breakpoint or watch (as set now), a BKPT, a stop of the store guard; a watch hit at now
  // itself counts (the store just made is the first one undone). With none in the history, back
  // to its oldest state. When `interrupted` says so, the scan stops at the oldest snapshot it
  // has passed without a hit (or where it started): a state of the history, as a run back
  // stopped there would leave it.
  Result continue_back(const Interrupted& interrupted = {});

  // True while the machine stands in the past: the history holds a recorded future that an input
  // now would drop.
  bool has_future() const;
  // The oldest instant the history reaches, and what it holds.
  Picos earliest() const;
  std::size_t snapshot_count() const { return snapshots_.size() + extras_.size(); }
  std::size_t memory() const;
  // Forgets the past; the history starts again from now.
  void forget();

  Picos next_boundary() override;
  void boundary() override;
  void input(const std::function<void()>& repeat) override;

 private:
  struct Entry {
    Snapshot snapshot;
    std::uint64_t inputs_before = 0;  // index of the first input after the snapshot
  };
  struct Input {
    Picos time;
    std::function<void()> repeat;
  };
  struct Position {
    Picos time;
    std::uint64_t instructions;
  };

  Position here() const { return {system_.now(), system_.instructions()}; }
  void clear();
  void take_snapshot(std::deque<Entry>& into);
  // Drops the oldest entry of `from`.
  void drop_oldest(std::deque<Entry>& from);
  void trim();
  const Entry* latest_before(Position p) const;
  void restore(const Entry& entry);
  // Runs to the first boundary after `instructions` instructions, leaving a few snapshots on
  // the way so that the next step back starts close by.
  void run_to_instruction(std::uint64_t instructions, bool refine);
  // The scan of continue_back: from the restored state runs up to `end`, stopping at every hit
  // (at `end` itself only at watch hits when `only_watches_at_end`); with `stop_at` set, stops
  // for good at that hit. Returns the number of hits, and the reason of the last one.
  std::size_t run_hits(Picos end, bool only_watches_at_end, std::size_t stop_at, StopReason& last);
  Result at_beginning();

  System& system_;
  Settings settings_;
  Step step_;
  // Deques: the oldest leave from the front at every snapshot once the window is full.
  std::deque<Entry> snapshots_;  // periodic, by time
  std::deque<Entry> extras_;     // left by steps back, by time, a few
  std::size_t held_ = 0;         // memory of the snapshots in both, kept as they come and go
  std::deque<Input> inputs_;     // by time; inputs_[0] has index inputs_base_
  std::uint64_t inputs_base_ = 0;
  std::uint64_t next_input_ = 0;  // index of the next input to apply again; end when live
  bool snapshot_wanted_ = false;
};

}  // namespace sim
