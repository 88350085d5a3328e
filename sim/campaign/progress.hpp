// How a running campaign shows itself: on a terminal one bar kept in place on stderr (done, failed,
// remaining, cases per second, time left); otherwise one line per case on stdout, for a CI log.
#pragma once

#include <chrono>
#include <cstddef>

#include "sim/campaign/results.hpp"

namespace sim::campaign {

class Progress {
 public:
  Progress(std::size_t total, bool terminal);
  void record(const Result& result);
  void finish();  // ends the bar's line

 private:
  void draw();

  std::size_t total_;
  bool terminal_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace sim::campaign
