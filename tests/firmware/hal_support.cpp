// Helpers shared by the HAL tests (see hal_support.hpp).
#include "hal_support.hpp"

#include <vector>

namespace hal_test {

std::string firmware_file(std::string_view relative) {
  return std::string(NIVARA_FIRMWARE_DIR) + "/" + std::string(relative);
}

std::uint32_t irq_priority_byte(sim::System& system, unsigned irq) {
  return (system.read32(nvic::kIPR + 4 * (irq / 4)) >> (8 * (irq % 4))) & 0xFFu;
}

HalBoard::HalBoard(std::string_view image) {
  board_.load_elf(firmware_file(image));
}

void HalBoard::reset() {
  board_.reset();
  board_.faults() = faults_;
}

void HalBoard::boot_to(std::string_view function, sim::Picos limit) {
  reset();
  const sim::StopReason stop = board_.run_to(address(function) & ~1u, limit);
  ASSERT_EQ(stop.kind, sim::StopKind::kAddress) << function << ": " << stop.describe();
}

void HalBoard::boot_through_setup() {
  ASSERT_NO_FATAL_FAILURE(boot_to("HAL_ADC_Start"));
  // ADSTART is the last write of HAL_ADC_Start.
  const sim::StopReason stop =
      board_.run_until([this] { return (r32(adc::kCR) & 0x4u) != 0; }, sim::picos_from_ms(10));
  ASSERT_EQ(stop.kind, sim::StopKind::kPredicate) << stop.describe();
}

std::uint32_t HalBoard::call(std::string_view function, std::initializer_list<std::uint32_t> args,
                             sim::Picos limit) {
  const std::vector<std::uint32_t> list(args);
  return board_.call(function, list, limit);
}

sim::StopReason HalBoard::run_watching(const std::function<bool()>& watch, sim::Picos limit) {
  return board_.run_until(watch, limit);
}

std::uint32_t HalBoard::finish_call(sim::Picos limit) {
  const std::uint32_t back = board_.reg(sim::kLR) & ~1u;
  const sim::StopReason stop = board_.run_to(back, limit);
  EXPECT_EQ(stop.kind, sim::StopKind::kAddress) << "did not return: " << stop.describe();
  return board_.reg(0);
}

bool HalBoard::in_function(std::string_view function) {
  return inside(function)();
}

std::function<bool()> HalBoard::inside(std::string_view function) {
  const auto symbol = board_.image().find(function);
  if (!symbol) {
    ADD_FAILURE() << function << ": not in the image";
    return [] { return false; };
  }
  const std::uint32_t start = symbol->address & ~1u;
  const std::uint32_t end = start + symbol->size;
  return [this, start, end] {
    const std::uint32_t at = pc();
    return at >= start && at < end;
  };
}

}  // namespace hal_test
