#include "sim/campaign/progress.hpp"

#include <cstdio>
#include <string>

namespace sim::campaign {

namespace {

constexpr int kBarWidth = 24;

std::string clock_text(double seconds) {
  const long s = long(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

Progress::Progress(std::size_t total, bool terminal) : total_(total), terminal_(terminal) {
  if (terminal_) draw();
}

void Progress::record(const Result& result) {
  ++done_;
  failed_ += result.verdict != Verdict::kPassed;
  if (!terminal_) {
    std::printf("%-9s %s (%.3f s)\n", verdict_name(result.verdict), result.id.c_str(),
                result.wall_ms / 1000);
    std::fflush(stdout);
    return;
  }
  // At most ten redraws a second, and always the last.
  const auto now = std::chrono::steady_clock::now();
  if (done_ == total_ || now - drawn_ > std::chrono::milliseconds(100)) draw();
}

void Progress::draw() {
  drawn_ = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(drawn_ - start_).count();
  const double rate = elapsed > 0 ? double(done_) / elapsed : 0;
  const std::size_t left = total_ - done_;
  const int filled = total_ ? int(kBarWidth * done_ / total_) : kBarWidth;
  const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
  std::fprintf(stderr, "\r[%s] %zu done, %zu failed, %zu left, %.1f cases/s, %s left ", bar.c_str(),
               done_, failed_, left, rate,
               rate > 0 ? clock_text(double(left) / rate).c_str() : "-:--:--");
  std::fflush(stderr);
}

void Progress::finish() {
  if (terminal_) std::fputs("\n", stderr);
}

}  // namespace sim::campaign
