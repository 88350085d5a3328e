// Reverse execution by snapshots and re-execution.
//
// Every way back lands on a state by repeating the very operations that found it (restore the
// same snapshot, run to the same instruction count, make the same steps or runs), so the state
// is the one the forward run had, whatever the run loop does between boundaries. Positions are
// compared by simulated time, which grows at every instruction and every exception entry.
#include "sim/debug/time_travel.hpp"

#include <algorithm>
#include <limits>

namespace sim {
namespace {

constexpr std::size_t kMaxExtras = 24;
// A step back leaves snapshots at halving distances before its target down to this many
// instructions, so the steps back after it replay little.
constexpr std::uint64_t kFinestRefinement = 512;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

bool is_limit(StopKind kind) {
  return kind == StopKind::kTimeLimit || kind == StopKind::kCycleLimit;
}

}  // namespace

TimeTravel::TimeTravel(System& system, Settings settings, Step step)
    : system_(system), settings_(settings), step_(std::move(step)) {
  if (!step_) step_ = [this] { return system_.debug_step(); };
  system_.set_history(this);
  take_snapshot(snapshots_);
}

TimeTravel::~TimeTravel() {
  system_.set_history(nullptr);
}

Picos TimeTravel::earliest() const {
  return snapshots_.empty() ? system_.now() : snapshots_.front().snapshot.time;
}

bool TimeTravel::has_future() const {
  const Picos now = system_.now();
  const auto ahead = [&](const Entry& e) { return e.snapshot.time > now; };
  return next_input_ < inputs_base_ + inputs_.size() || std::ranges::any_of(snapshots_, ahead) ||
         std::ranges::any_of(extras_, ahead);
}

std::size_t TimeTravel::memory() const {
  return held_ + inputs_.size() * sizeof(Input);
}

void TimeTravel::forget() {
  clear();
  if (system_.running())
    snapshot_wanted_ = true;
  else
    take_snapshot(snapshots_);
}

void TimeTravel::clear() {
  snapshots_.clear();
  extras_.clear();
  held_ = 0;
  inputs_.clear();
  inputs_base_ = next_input_;
}

// ---- recording as the machine runs forward

Picos TimeTravel::next_boundary() {
  if (snapshot_wanted_ || snapshots_.empty()) return 0;
  Picos next = snapshots_.back().snapshot.time + settings_.interval;
  if (next_input_ < inputs_base_ + inputs_.size())
    next = std::min(next, inputs_[next_input_ - inputs_base_].time);
  return next;
}

void TimeTravel::boundary() {
  const Picos now = system_.now();
  while (next_input_ < inputs_base_ + inputs_.size() &&
         inputs_[next_input_ - inputs_base_].time <= now) {
    const std::function<void()> repeat = inputs_[next_input_ - inputs_base_].repeat;
    ++next_input_;
    repeat();
  }
  if (snapshot_wanted_ || snapshots_.empty() ||
      now >= snapshots_.back().snapshot.time + settings_.interval) {
    snapshot_wanted_ = false;
    take_snapshot(snapshots_);
    trim();
  }
}

void TimeTravel::input(const std::function<void()>& repeat) {
  if (!repeat) {  // new flash contents: nothing before can be run again
    clear();
    snapshot_wanted_ = true;  // once the change is made
    return;
  }
  // An input in the past starts a new future from here: drop what the old one recorded.
  const Picos now = system_.now();
  const auto ahead = [&](const Entry& e) {
    return e.snapshot.time > now || e.inputs_before > next_input_;
  };
  std::erase_if(snapshots_, ahead);
  std::erase_if(extras_, ahead);
  held_ = 0;
  for (const auto* list : {&snapshots_, &extras_})
    for (const Entry& e : *list) held_ += e.snapshot.memory();
  inputs_.resize(next_input_ - inputs_base_);
  system_.new_timeline();
  inputs_.push_back({now, repeat});
  ++next_input_;
}

void TimeTravel::take_snapshot(std::deque<Entry>& into) {
  Entry entry{system_.snapshot(), next_input_};
  held_ += entry.snapshot.memory();
  const auto at = std::upper_bound(into.begin(), into.end(), entry.snapshot.time,
                                   [](Picos t, const Entry& e) { return t < e.snapshot.time; });
  into.insert(at, std::move(entry));
}

void TimeTravel::drop_oldest(std::deque<Entry>& from) {
  held_ -= from.front().snapshot.memory();
  from.pop_front();
}

// O(1) per snapshot taken: the oldest leave from the front, and the memory is a running total.
void TimeTravel::trim() {
  const Picos newest = snapshots_.back().snapshot.time;
  while (snapshots_.size() >= 2 && snapshots_[1].snapshot.time + settings_.window <= newest)
    drop_oldest(snapshots_);
  while (snapshots_.size() > 2 && memory() > settings_.memory_limit) drop_oldest(snapshots_);
  const Picos oldest = snapshots_.front().snapshot.time;
  while (!extras_.empty() && extras_.front().snapshot.time < oldest) drop_oldest(extras_);
  std::uint64_t keep_from = snapshots_.front().inputs_before;
  for (const Entry& e : extras_) keep_from = std::min(keep_from, e.inputs_before);
  while (inputs_base_ < keep_from && !inputs_.empty()) {
    inputs_.pop_front();
    ++inputs_base_;
  }
}

// ---- going back

const TimeTravel::Entry* TimeTravel::latest_before(Position p) const {
  const Entry* best = nullptr;
  for (const auto* list : {&snapshots_, &extras_}) {
    for (const Entry& e : *list) {
      if (e.snapshot.time >= p.time || e.snapshot.instructions >= p.instructions) continue;
      if (!best || e.snapshot.time > best->snapshot.time) best = &e;
    }
  }
  return best;
}

void TimeTravel::restore(const Entry& entry) {
  system_.restore(entry.snapshot);
  next_input_ = entry.inputs_before;
}

void TimeTravel::run_to_instruction(std::uint64_t target, bool refine) {
  // Every instruction takes at least one cycle, so a cycle budget of the instructions still to go
  // never runs past the target; the budget halves as the target nears.
  std::uint64_t mark = target - std::min(target, system_.instructions());
  while (system_.instructions() < target) {
    const Position before = here();
    const std::uint64_t remaining = target - before.instructions;
    system_.run_cycles(remaining);
    const Position after = here();
    if (after.time == before.time && after.instructions == before.instructions) return;
    const std::uint64_t left = target - std::min(target, after.instructions);
    if (refine && left <= mark / 2 && left >= kFinestRefinement) {
      mark = left;
      if (extras_.size() >= kMaxExtras) drop_oldest(extras_);
      take_snapshot(extras_);
    }
  }
}

TimeTravel::Result TimeTravel::step_back() {
  if (snapshot_wanted_) {
    snapshot_wanted_ = false;
    take_snapshot(snapshots_);
  }
  const Position p = here();
  const Entry* from = latest_before(p);
  if (!from) return at_beginning();
  const Entry start = *from;  // the extras may move while refining

  // The step chain from the last boundary before the previous instruction reaches now; the state
  // before it is the one to go back to.
  restore(start);
  run_to_instruction(p.instructions - 1, true);
  std::size_t steps = 0;
  for (Position last = here(); last.time < p.time;) {
    step_();
    const Position next = here();
    if (next.time >= p.time || (next.time == last.time && next.instructions == last.instructions))
      break;
    ++steps;
    last = next;
  }

  restore(start);
  run_to_instruction(p.instructions - 1, false);
  for (std::size_t i = 0; i < steps; ++i) step_();
  return {{StopKind::kStep, system_.reg(kPC), {}}, false};
}

std::size_t TimeTravel::run_hits(Picos end, bool only_watches_at_end, std::size_t stop_at,
                                 StopReason& last) {
  const Picos limit = end + 1;
  std::size_t hits = 0;
  while (system_.now() < limit) {
    const Position before = here();
    const StopReason reason = system_.run_for(limit - before.time);
    const Position after = here();
    const bool moved = after.time != before.time || after.instructions != before.instructions;
    if (is_limit(reason.kind) || after.time > end) {
      if (!moved) break;
      continue;
    }
    if (after.time == end && only_watches_at_end && reason.kind != StopKind::kWatchpoint) {
      if (!moved) break;
      continue;
    }
    ++hits;
    last = reason;
    if (hits == stop_at || !moved) break;
  }
  return hits;
}

TimeTravel::Result TimeTravel::continue_back(const Interrupted& interrupted) {
  if (snapshot_wanted_) {
    snapshot_wanted_ = false;
    take_snapshot(snapshots_);
  }
  const Position p = here();
  // Segment k runs from snapshot k to snapshot k + 1 (a hit exactly there belongs to it: a run
  // that starts on a breakpoint executes it); the newest runs up to now. A watch hit at now
  // counts: its store is the first one going back undoes (GDB then steps back over the store,
  // as it steps over a watched access going forward); a breakpoint at now is where we are.
  std::size_t k = snapshots_.size();
  while (k > 0 && snapshots_[k - 1].snapshot.time >= p.time) --k;
  for (bool newest = true; k > 0; --k, newest = false) {
    // Segments after this one hold no hit: snapshot k is as far back as the scan has come.
    if (!newest && interrupted && interrupted()) {
      restore(snapshots_[k]);
      return {{StopKind::kRequested, system_.reg(kPC), "interrupted"}, false, true};
    }
    const Entry& from = snapshots_[k - 1];
    const Picos end = newest ? p.time : snapshots_[k].snapshot.time;
    StopReason last;
    restore(from);
    const std::size_t hits = run_hits(end, newest, kNoLimit, last);
    if (hits == 0) continue;
    restore(from);
    run_hits(end, newest, hits, last);
    return {last, false};
  }
  return at_beginning();
}

TimeTravel::Result TimeTravel::at_beginning() {
  if (snapshots_.empty()) take_snapshot(snapshots_);
  restore(snapshots_.front());
  return {{StopKind::kStep, system_.reg(kPC), "beginning of the history"}, true};
}

}  // namespace sim
