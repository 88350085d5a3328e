// Computes a small sum and stops at a BKPT with the result in R0.
#include <cstdint>

extern "C" [[noreturn]] void smoke_reset();

namespace {
constexpr std::uint32_t sum_to(std::uint32_t n) {
  return n == 0 ? 0 : n + sum_to(n - 1);
}
}  // namespace

extern "C" [[gnu::section(".isr_vector"), gnu::used]] const void* const kSmokeVectors[2] = {
    reinterpret_cast<const void*>(0x20009000), reinterpret_cast<const void*>(&smoke_reset)};

extern "C" void smoke_reset() {
  volatile std::uint32_t result = sum_to(10);
  asm volatile("mov r0, %0\n bkpt #0" ::"r"(result) : "r0");
  for (;;) {
  }
}
