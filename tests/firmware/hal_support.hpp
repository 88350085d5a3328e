// Helpers shared by the HAL tests: register addresses of the blocks the HAL programs, and a
// fixture that loads an image into a board and drives it to chosen points of the start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/board.hpp"

namespace hal_test {

// Register addresses (docs/hardware/).
namespace rcc {
constexpr std::uint32_t kBase = 0x4002'1000;
constexpr std::uint32_t kCR = kBase + 0x00, kICSCR = kBase + 0x04, kCFGR = kBase + 0x08,
                        kPLLCFGR = kBase + 0x0C, kIOPENR = kBase + 0x34, kAPBENR1 = kBase + 0x3C,
                        kAPBENR2 = kBase + 0x40, kCCIPR = kBase + 0x54;
}  // namespace rcc
namespace flash {
constexpr std::uint32_t kACR = 0x4002'2000;
}
namespace pwr {
constexpr std::uint32_t kCR1 = 0x4000'7000;
}
namespace syscfg {
constexpr std::uint32_t kCFGR1 = 0x4001'0000;
}
namespace exti {
constexpr std::uint32_t kBase = 0x4002'1800;
constexpr std::uint32_t kRTSR1 = kBase + 0x00, kFTSR1 = kBase + 0x04, kRPR1 = kBase + 0x0C,
                        kFPR1 = kBase + 0x10, kEXTICR4 = kBase + 0x6C, kIMR1 = kBase + 0x80,
                        kEMR1 = kBase + 0x84;
}  // namespace exti
namespace gpio {
constexpr std::uint32_t kA = 0x5000'0000, kC = 0x5000'0800, kF = 0x5000'1400;
constexpr std::uint32_t kMODER = 0x00, kOTYPER = 0x04, kOSPEEDR = 0x08, kPUPDR = 0x0C, kODR = 0x14,
                        kAFRL = 0x20, kAFRH = 0x24;
}  // namespace gpio
namespace tim {
constexpr std::uint32_t kTim1 = 0x4001'2C00, kTim3 = 0x4000'0400, kTim6 = 0x4000'1000,
                        kTim7 = 0x4000'1400;
constexpr std::uint32_t kCR1 = 0x00, kCR2 = 0x04, kSMCR = 0x08, kDIER = 0x0C, kSR = 0x10,
                        kCCMR1 = 0x18, kCCER = 0x20, kPSC = 0x28, kARR = 0x2C, kRCR = 0x30,
                        kCCR1 = 0x34, kBDTR = 0x44;
}  // namespace tim
namespace adc {
constexpr std::uint32_t kBase = 0x4001'2400;
constexpr std::uint32_t kISR = kBase + 0x00, kCR = kBase + 0x08, kCFGR1 = kBase + 0x0C,
                        kCFGR2 = kBase + 0x10, kSMPR = kBase + 0x14, kCHSELR = kBase + 0x28;
}  // namespace adc
namespace usart {
constexpr std::uint32_t kUsart1 = 0x4001'3800, kUsart2 = 0x4000'4400;
constexpr std::uint32_t kCR1 = 0x00, kCR2 = 0x04, kCR3 = 0x08, kBRR = 0x0C, kISR = 0x1C,
                        kPRESC = 0x2C;
}  // namespace usart
namespace nvic {
constexpr std::uint32_t kISER = 0xE000'E100, kIPR = 0xE000'E400, kSHPR3 = 0xE000'ED20;
}

// Handle fields whose offsets the probe image publishes (hal_probe_offsets), in its order.
enum class HandleField : unsigned {
  kTimLock,
  kTimState,
  kAdcLock,
  kAdcState,
  kUartLock,
  kUartGState,
  kUartFifoMode,
};

// Field of a register value.
constexpr std::uint32_t field(std::uint32_t value, unsigned shift, unsigned width) {
  return (value >> shift) & ((1u << width) - 1u);
}

// The NVIC priority byte of IRQ n.
std::uint32_t irq_priority_byte(sim::System& system, unsigned irq);

// build/firmware/<relative>.
std::string firmware_file(std::string_view relative);

// A board with an image loaded. By default the HAL probe image: nivara's units plus the few HAL
// functions the image leaves out.
class HalBoard : public ::testing::Test {
 protected:
  explicit HalBoard(std::string_view image = "tests/hal_probe.elf");

  // Resets the board and applies faults_ (a reset may clear the knobs).
  void reset();
  // Resets and runs the start-up code until the core reaches the first instruction of `function`
  // (called from main's fixed order). Call through ASSERT_NO_FATAL_FAILURE.
  void boot_to(std::string_view function, sim::Picos limit = sim::picos_from_ms(50));
  // Resets and runs until main has started the PWM output and the ADC: the whole set-up is done.
  void boot_through_setup();
  // Calls a function of the image (from wherever the core stands) and returns R0.
  std::uint32_t call(std::string_view function, std::initializer_list<std::uint32_t> args = {},
                     sim::Picos limit = sim::picos_from_s(1));
  // Runs `watch` after every instruction and event until it returns true or `limit` passes.
  sim::StopReason run_watching(const std::function<bool()>& watch, sim::Picos limit);
  // True while the core executes inside `function`.
  bool in_function(std::string_view function);
  // The same test as a cheap predicate for run_until: the symbol is looked up once.
  std::function<bool()> inside(std::string_view function);

  std::uint32_t r32(std::uint32_t address) { return board_.read32(address); }
  void w32(std::uint32_t address, std::uint32_t value) { board_.write32(address, value); }
  std::uint32_t address(std::string_view symbol) { return board_.address_of(symbol); }
  std::uint32_t var(std::string_view symbol) { return r32(address(symbol)); }
  std::uint32_t pc() { return board_.reg(sim::kPC); }
  // Address of a field of the handle at `handle`.
  std::uint32_t field_address(std::uint32_t handle, HandleField f) {
    return handle + r32(address("hal_probe_offsets") + 4 * unsigned(f));
  }
  // Runs from the entry of a function (the core stands on its first instruction) to its return;
  // gives R0.
  std::uint32_t finish_call(sim::Picos limit);

  sim::Board board_;
  sim::FaultKnobs faults_{};
};

}  // namespace hal_test
