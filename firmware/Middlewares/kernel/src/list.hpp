// Intrusive circular lists with a sentinel: the ready lists (one per priority, with a cursor for
// round robin), the delay list ordered by wake-up tick, and the wait lists of queues. All functions
// are `_locked`: callers hold the kernel lock (a critical section, or SysTick/PendSV context).
// The assembly of the port walks these structures; port/armv6m/offsets.h pins their layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nivara_kernel.h"

namespace kernel {

class Task;
class List;

// The links every list element starts with; a list's sentinel is a bare Link.
struct Link {
  TickType_t value_;  // ordering key; the sentinel holds the largest key
  Link* next_;
  Link* prev_;
};

struct ListItem {
  Link link_;    // first member: a Link* of a non-sentinel element converts back to its ListItem
  Task* owner_;  // task this item belongs to
  List* list_;   // list holding the item, nullptr when in none

  static ListItem* from(Link* link) { return reinterpret_cast<ListItem*>(link); }
  bool linked() const { return list_ != nullptr; }
};

class List {
 public:
  void init_locked() {
    end_.value_ = ~TickType_t{0};
    end_.next_ = &end_;
    end_.prev_ = &end_;
    count_ = 0;
    cursor_ = &end_;
  }

  std::uint32_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  ListItem* head() const { return ListItem::from(end_.next_); }
  const Link* end() const { return &end_; }

  // Appends the item behind the cursor: it comes last in this list's round-robin order.
  void insert_end_locked(ListItem* item) {
    Link* before = cursor_;
    item->link_.next_ = before;
    item->link_.prev_ = before->prev_;
    before->prev_->next_ = &item->link_;
    before->prev_ = &item->link_;
    item->list_ = this;
    ++count_;
  }

  // Inserts ordered by value_, after the items of equal value.
  void insert_ordered_locked(ListItem* item) {
    Link* at = &end_;
    const TickType_t value = item->link_.value_;
    if (value != end_.value_) {
      for (at = end_.next_; at->value_ <= value; at = at->next_) {
      }
    }
    insert_before(at, item);
  }

  // Inserts ordered by the ticks left until each item's value_ (a wake-up tick) as seen from `now`:
  // the differences stay right when the tick count wraps around 2^32.
  void insert_by_wake_locked(ListItem* item, TickType_t now) {
    const TickType_t left = item->link_.value_ - now;
    Link* at = end_.next_;
    while (at != &end_ && at->value_ - now <= left) {
      at = at->next_;
    }
    insert_before(at, item);
  }

  // Unlinks the item; a cursor on it steps back so the round robin continues behind it.
  [[gnu::always_inline]] std::uint32_t remove_locked(ListItem* item) {
    Link* link = &item->link_;
    link->next_->prev_ = link->prev_;
    link->prev_->next_ = link->next_;
    if (cursor_ == link) cursor_ = link->prev_;
    item->list_ = nullptr;
    return --count_;
  }

  // Advances the cursor to the next item, skipping the sentinel, and returns its owner.
  Task* next_owner_locked() {
    Link* next = cursor_->next_;
    if (next == &end_) next = next->next_;
    cursor_ = next;
    return ListItem::from(next)->owner_;
  }

 private:
  void insert_before(Link* at, ListItem* item) {
    item->link_.next_ = at;
    item->link_.prev_ = at->prev_;
    at->prev_->next_ = &item->link_;
    at->prev_ = &item->link_;
    item->list_ = this;
    ++count_;
  }

 public:
  // Public for the port's offset checks; use the functions above.
  Link end_;  // first member: the sentinel's address is the list's address
  std::uint32_t count_;
  Link* cursor_;
};

static_assert(std::is_standard_layout_v<ListItem> && sizeof(ListItem) == 20);
static_assert(std::is_standard_layout_v<List> && sizeof(List) == 20);

}  // namespace kernel
