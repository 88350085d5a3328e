// splitmix64: a small, well-mixed sequence from a seed, the same on every host. The board's random
// draws (bounce jitter, ADC noise) all come from it, so a seed gives the same run everywhere.
#pragma once

#include <cstdint>

namespace sim {

constexpr std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E37'79B9'7F4A'7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D0'49BB'1331'11EBULL;
  return x ^ (x >> 31);
}

// A draw in [0, 1) from the top 53 bits.
constexpr double unit_draw(std::uint64_t x) {
  return double(splitmix(x) >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace sim
