// One pending action of a model on the scheduler: scheduling again replaces the pending one, so a
// model never has two of the same kind in flight.
#pragma once

#include <functional>
#include <utility>

#include "sim/time/scheduler.hpp"
#include "sim/util/state_archive.hpp"

namespace sim {

class EventSlot {
 public:
  EventSlot(Scheduler& scheduler, std::function<void()> handler)
      : scheduler_(scheduler), handler_(std::move(handler)) {}
  // For slots built before their owner can name the handler (arrays of channels).
  void set_handler(std::function<void()> handler) { handler_ = std::move(handler); }
  EventSlot(const EventSlot&) = delete;
  EventSlot& operator=(const EventSlot&) = delete;
  ~EventSlot() { cancel(); }

  void at(Picos when) {
    cancel();
    when_ = when;
    id_ = scheduler_.at(when, [this] {
      id_ = 0;
      handler_();
    });
  }
  void cancel() {
    if (id_ != 0) scheduler_.cancel(id_);
    id_ = 0;
  }
  bool pending() const { return id_ != 0; }
  // The handler stays; the pending id and time follow the restored event queue.
  void state(StateArchive& archive) { archive(id_, when_); }
  Picos when() const { return id_ != 0 ? when_ : kNever; }

 private:
  Scheduler& scheduler_;
  std::function<void()> handler_;
  Scheduler::EventId id_ = 0;
  Picos when_ = kNever;
};

}  // namespace sim
