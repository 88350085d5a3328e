// Simulated time in picoseconds and its conversions to and from clock cycles, in one place: every
// model and the core convert with these, so a duration is rounded the same way wherever it is used.
#pragma once

#include <cstdint>
#include <limits>

namespace sim {

using Picos = std::uint64_t;
constexpr Picos kNever = std::numeric_limits<Picos>::max();
constexpr Picos kPicosPerSecond = 1'000'000'000'000ULL;

constexpr Picos picos_from_ns(std::uint64_t ns) {
  return ns * 1'000ULL;
}
constexpr Picos picos_from_us(std::uint64_t us) {
  return us * 1'000'000ULL;
}
constexpr Picos picos_from_ms(std::uint64_t ms) {
  return ms * 1'000'000'000ULL;
}
constexpr Picos picos_from_s(std::uint64_t s) {
  return s * kPicosPerSecond;
}
constexpr double seconds_of(Picos time) {
  return double(time) / double(kPicosPerSecond);
}

// Duration of `cycles` periods of a clock of `hz`, rounded down (exact for the board's clocks).
constexpr Picos cycles_to_picos(std::uint64_t cycles, std::uint64_t hz) {
  return static_cast<Picos>((static_cast<unsigned __int128>(cycles) * kPicosPerSecond) / hz);
}
// Whole cycles of a clock of `hz` that fit in `duration`.
constexpr std::uint64_t picos_to_cycles(Picos duration, std::uint64_t hz) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(duration) * hz) /
                                    kPicosPerSecond);
}
// Duration of `cycles` clocks of `hz`, rounded up: the first instant at which that many whole
// cycles have elapsed, also for clocks whose period is not a whole number of picoseconds.
constexpr Picos cycles_to_picos_ceil(std::uint64_t cycles, std::uint64_t hz) {
  const auto product = static_cast<unsigned __int128>(cycles) * kPicosPerSecond;
  return static_cast<Picos>((product + hz - 1) / hz);
}

// Whole cycles of `hz` elapsed by `duration`, rounded up: the first cycle edge at or after it.
constexpr std::uint64_t picos_to_cycles_ceil(Picos duration, std::uint64_t hz) {
  const auto product = static_cast<unsigned __int128>(duration) * hz;
  return static_cast<std::uint64_t>((product + kPicosPerSecond - 1) / kPicosPerSecond);
}
// The period of a clock of `hz` when it is a whole number of picoseconds, else 0.
constexpr Picos exact_period(std::uint64_t hz) {
  return hz != 0 && kPicosPerSecond % hz == 0 ? kPicosPerSecond / hz : 0;
}

}  // namespace sim
