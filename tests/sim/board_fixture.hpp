// A board whose core idles in a WFI loop, so tests drive the peripherals through the bus (the
// debugger's accesses) and move the clock with run_for, with nothing else touching the chip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "sim/board/board.hpp"

namespace board_test {

using sim::Picos;

// Register addresses the tests program.
namespace reg {
constexpr std::uint32_t kRcc = 0x4002'1000, kGpioA = 0x5000'0000, kGpioC = 0x5000'0800;
constexpr std::uint32_t kExti = 0x4002'1800, kTim1 = 0x4001'2C00, kTim6 = 0x4000'1000;
constexpr std::uint32_t kAdc = 0x4001'2400, kUsart2 = 0x4000'4400, kPwr = 0x4000'7000;
constexpr std::uint32_t kFlash = 0x4002'2000;
constexpr std::uint32_t kNvicIspr = 0xE000'E200;
constexpr std::uint32_t kIopenr = kRcc + 0x34, kApbenr1 = kRcc + 0x3C, kApbenr2 = kRcc + 0x40;
}  // namespace reg

class BoardFixture : public ::testing::Test {
 public:  // also driven from plain helpers, e.g. the determinism runs
  sim::Board board;

  void SetUp() override {
    // Vector table, then `wfi; b wfi` at 0x08000008.
    board.write32(0x0800'0000, 0x2000'9000);
    board.write32(0x0800'0004, 0x0800'0009);
    board.write32(0x0800'0008, 0xE7FD'BF30);
    board.reset();
  }

  // A read as the firmware makes it, with its effects and reports (the debugger's read32 would
  // only look where the model can tell).
  std::uint32_t rd(std::uint32_t address) {
    std::uint32_t value = 0;
    EXPECT_TRUE(board.bus().read(address, 4, value)) << std::hex << address;
    return value;
  }
  void wr(std::uint32_t address, std::uint32_t value) { board.write32(address, value); }
  void set_bits(std::uint32_t address, std::uint32_t bits) { wr(address, rd(address) | bits); }
  void run_for(Picos d) { board.run_for(d); }
  void run_until(Picos t) {
    if (t > board.now()) board.run_for(t - board.now());
  }

  // The clock tree of the firmware: PLL from HSI16 to 64 MHz, two wait states, APB /1.
  void clock_64mhz() {
    wr(reg::kFlash, 0x602);
    wr(reg::kRcc + 0x0C, 2 | (8u << 8) | (1u << 17) | (1u << 29));
    set_bits(reg::kRcc, 1u << 24);
    set_bits(reg::kRcc + 0x0C, 1u << 28);
    board.run_until([&] { return (rd(reg::kRcc) & (1u << 25)) != 0; }, sim::picos_from_ms(1));
    wr(reg::kRcc + 0x08, 2);
    board.run_until([&] { return (rd(reg::kRcc + 0x08) & 0x38) == 0x10; }, sim::picos_from_ms(1));
    ASSERT_EQ(board.clocks().state().hclk_hz, 64'000'000u);
  }

  // GPIO pin mode and alternate function, as HAL_GPIO_Init writes them.
  void pin_mode(std::uint32_t port, unsigned n, unsigned mode, unsigned af = 0, unsigned pull = 0) {
    const std::uint32_t afr = port + (n < 8 ? 0x20 : 0x24);
    const unsigned shift = 4 * (n % 8);
    wr(afr, (rd(afr) & ~(0xFu << shift)) | (af << shift));
    wr(port + 0x0C, (rd(port + 0x0C) & ~(3u << 2 * n)) | (pull << 2 * n));
    wr(port, (rd(port) & ~(3u << 2 * n)) | (mode << 2 * n));
  }

  bool reported(const std::string& fragment) {
    const auto& m = board.diagnostics().messages();
    return std::any_of(m.begin(), m.end(),
                       [&](const std::string& s) { return s.find(fragment) != std::string::npos; });
  }
};

}  // namespace board_test
