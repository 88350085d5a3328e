// Running a kernel test image (tests/images/kernel) in the simulator and reading what its threads
// left behind: the token sequence with the tick of each token, numbered results, milestones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sys/system.hpp"

namespace kernel_test {

class KernelImage : public ::testing::Test {
 protected:
  // Loads build/firmware/tests/kernel/kernel_<name>.elf and resets. Call via
  // ASSERT_NO_FATAL_FAILURE.
  void boot(const std::string& name) {
    const std::string path =
        std::string(NIVARA_FIRMWARE_DIR) + "/tests/kernel/kernel_" + name + ".elf";
    ASSERT_NO_THROW(sys_.load_elf(path)) << path;
    sys_.reset();
  }

  std::uint32_t at(const char* symbol) { return sys_.address_of(symbol); }
  std::uint32_t result(unsigned index) { return sys_.read32(at("kt_results") + 4 * index); }
  std::int32_t status(unsigned index) { return static_cast<std::int32_t>(result(index)); }
  std::uint32_t phase() { return sys_.read32(at("kt_phase")); }

  std::string tokens() {
    std::string out;
    const std::uint32_t n = sys_.read32(at("kt_token_count"));
    for (std::uint32_t i = 0; i < n; ++i) out += static_cast<char>(sys_.read8(at("kt_tokens") + i));
    return out;
  }
  std::vector<std::uint32_t> token_ticks() {
    std::vector<std::uint32_t> out;
    const std::uint32_t n = sys_.read32(at("kt_token_count"));
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(sys_.read32(at("kt_ticks") + 4 * i));
    return out;
  }

  std::string string_at(std::uint32_t address) {
    std::string out;
    for (char c; (c = static_cast<char>(sys_.read8(address))) != '\0'; ++address) out += c;
    return out;
  }

  // Runs until kt_phase reaches `wanted`; fails the test after `limit_ms` of simulated time.
  void run_to_phase(std::uint32_t wanted, unsigned limit_ms = 200) {
    const sim::StopReason stop =
        sys_.run_until([&] { return phase() >= wanted; }, sim::picos_from_ms(limit_ms));
    ASSERT_EQ(stop.kind, sim::StopKind::kPredicate)
        << stop.describe() << " waiting for phase " << wanted;
  }

  sim::System sys_;
};

}  // namespace kernel_test
