// Boot probe whose main returns: a static constructor records what it saw, main records that the
// constructor ran first, then returns into the start-up code's final loop.
#include <cstdint>

extern "C" {
[[gnu::used]] std::uint32_t returns_data = 0x600DF00D;
[[gnu::used]] std::uint32_t returns_bss;
[[gnu::used]] volatile std::uint32_t ctor_runs;
[[gnu::used]] volatile std::uint32_t ctor_saw_data;
[[gnu::used]] volatile std::uint32_t ctor_saw_bss;
[[gnu::used]] volatile std::uint32_t main_saw_ctor_runs;
}

[[gnu::constructor]] static void record_initialisation() {
  ctor_runs = ctor_runs + 1;
  ctor_saw_data = returns_data;
  ctor_saw_bss = returns_bss;
}

int main() {
  main_saw_ctor_runs = ctor_runs;
  return 0;
}
