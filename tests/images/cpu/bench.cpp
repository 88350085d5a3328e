// A compute-bound workload for the core benchmark: CRC-32 over text made from sorted pseudo-random
// numbers (insertion sort, integer to decimal text), repeated for a fixed number of rounds. It uses
// no peripherals and stops at a BKPT with the checksum in R0, so the same image runs in Unicorn.
// Built with CPU_BENCH_QEMU_EXIT it ends instead with the semihosting call that ends QEMU, the
// checksum's low byte as the exit status (CPU_BENCH_ROUNDS 0: QEMU's start-up alone).
#include <cstdint>

extern "C" [[noreturn]] void bench_reset();

extern "C" [[gnu::section(".isr_vector"), gnu::used]] const void* const kBenchVectors[2] = {
    reinterpret_cast<const void*>(0x20009000), reinterpret_cast<const void*>(&bench_reset)};

namespace {

#ifndef CPU_BENCH_ROUNDS
#define CPU_BENCH_ROUNDS 400
#endif
constexpr int kRounds = CPU_BENCH_ROUNDS;
constexpr int kValues = 96;

std::uint32_t values[kValues];
char text[kValues * 12];

std::uint32_t crc32(const char* data, int length, std::uint32_t crc) {
  crc = ~crc;
  for (int i = 0; i < length; ++i) {
    crc ^= static_cast<std::uint8_t>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

[[gnu::noinline]] void insertion_sort(std::uint32_t* a, int n) {
  for (int i = 1; i < n; ++i) {
    const std::uint32_t key = a[i];
    int j = i - 1;
    while (j >= 0 && a[j] > key) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = key;
  }
}

[[gnu::noinline]] int to_text(std::uint32_t value, char* out) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = ' ';
  return n + 1;
}

}  // namespace

extern "C" void bench_reset() {
  std::uint32_t seed = 12345;
  std::uint32_t crc = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kValues; ++i) {
      seed = seed * 1664525u + 1013904223u;
      values[i] = seed >> (round & 15);
    }
    insertion_sort(values, kValues);
    int length = 0;
    for (int i = 0; i < kValues; ++i) length += to_text(values[i], text + length);
    crc = crc32(text, length, crc);
  }
#ifdef CPU_BENCH_QEMU_EXIT
  // SYS_EXIT_EXTENDED (0x20) with ADP_Stopped_ApplicationExit and the exit status.
  static volatile std::uint32_t exit_block[2];
  exit_block[0] = 0x20026;
  exit_block[1] = crc & 0xFF;
  asm volatile("movs r0, #0x20\n mov r1, %0\n bkpt #0xab" ::"r"(exit_block) : "r0", "r1", "memory");
#else
  asm volatile("mov r0, %0\n bkpt #0" ::"r"(crc) : "r0");
#endif
  for (;;) {
  }
}
