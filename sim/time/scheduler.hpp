// The simulator's single clock and event queue. Time is kept in picoseconds; models schedule
// actions at absolute times and nothing ticks per cycle. Ties run in the order they were scheduled,
// so the same inputs always give the same trace.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <vector>

#include "sim/time/picos.hpp"

namespace sim {

class Scheduler {
 public:
  using EventId = std::uint64_t;
  using Action = std::function<void()>;

  Picos now() const { return now_; }

  // Moves the clock forward without running anything; `t` must not lie beyond next_due().
  void advance_to(Picos t) {
    if (t > now_) now_ = t;
  }

  // Runs `action` once the clock reaches `when` (at once on the next run_due() if in the past).
  EventId at(Picos when, Action action) { return schedule(when, false, std::move(action)); }
  // Like at(), but after every action that at() put at the same time, whenever it was put there:
  // for inputs from outside, which then act as they would between two runs stopped at `when`.
  EventId at_last(Picos when, Action action) { return schedule(when, true, std::move(action)); }
  EventId after(Picos delay, Action action) { return at(now_ + delay, std::move(action)); }

  // Forgets a scheduled action; returns false if it already ran or was cancelled.
  bool cancel(EventId id) { return actions_.erase(id) != 0; }

  // Time of the earliest pending action, or kNever.
  Picos next_due() {
    drop_cancelled();
    return queue_.empty() ? kNever : queue_.top().when;
  }

  // Runs every action due at or before now(), earliest first; actions may schedule more.
  void run_due() {
    for (;;) {
      drop_cancelled();
      if (queue_.empty() || queue_.top().when > now_) return;
      const Entry entry = queue_.top();
      queue_.pop();
      auto it = actions_.find(entry.id);
      Action action = std::move(it->second);
      actions_.erase(it);
      action();
    }
  }

  // Bumped by every at(); lets the core notice that a device scheduled something mid-run.
  std::uint64_t generation() const { return generation_; }

  // The pending actions and the clock, for snapshots of the machine. The actions are kept as
  // they are (they act on the models of this system), so a saved queue is only restored into the
  // system that saved it.
  struct Pending {
    Picos when;
    bool last;  // put there by at_last()
    EventId id;
    Action action;
  };
  struct Saved {
    Picos now = 0;
    EventId last_id = 0;
    std::vector<Pending> pending;
  };
  Saved save() {
    drop_cancelled();
    Saved saved{now_, last_id_, {}};
    auto queue = queue_;
    for (; !queue.empty(); queue.pop()) {
      const auto it = actions_.find(queue.top().id);
      if (it != actions_.end())
        saved.pending.push_back({queue.top().when, queue.top().last, it->first, it->second});
    }
    return saved;
  }
  void restore(const Saved& saved) {
    queue_ = {};
    actions_.clear();
    for (const Pending& p : saved.pending) {
      actions_.emplace(p.id, p.action);
      queue_.push(Entry{p.when, p.last, p.id});
    }
    now_ = saved.now;
    last_id_ = saved.last_id;
    ++generation_;
  }

  void clear() {
    queue_ = {};
    actions_.clear();
    now_ = 0;
    ++generation_;
  }

 private:
  struct Entry {
    Picos when;
    bool last;
    EventId id;
    bool operator>(const Entry& other) const {
      if (when != other.when) return when > other.when;
      return last != other.last ? last : id > other.id;
    }
  };

  EventId schedule(Picos when, bool last, Action action) {
    const EventId id = ++last_id_;
    actions_.emplace(id, std::move(action));
    queue_.push(Entry{when < now_ ? now_ : when, last, id});
    ++generation_;
    return id;
  }

  void drop_cancelled() {
    while (!queue_.empty() && !actions_.contains(queue_.top().id)) queue_.pop();
  }

  Picos now_ = 0;
  EventId last_id_ = 0;
  std::uint64_t generation_ = 0;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::unordered_map<EventId, Action> actions_;
};

}  // namespace sim
