// Token and result storage of the kernel test images.
#include "probe.hpp"

extern "C" {
volatile char kt_tokens[256];
volatile std::uint32_t kt_ticks[256];
volatile std::uint32_t kt_token_count;
volatile std::uint32_t kt_results[64];
volatile std::uint32_t kt_phase;
}
