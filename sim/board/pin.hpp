// The chip's pins as the board and its observers name them, and one change of a pin's level.
#pragma once

#include "sim/time/scheduler.hpp"

namespace sim {

// A pin of the chip: port letter 'A'…'F' and number 0-15.
struct Pin {
  char port = 'A';
  unsigned number = 0;
  bool operator==(const Pin&) const = default;
};

struct PinChange {
  Picos time = 0;
  Pin pin;
  bool level = false;
};

}  // namespace sim
