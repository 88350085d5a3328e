// EXTI lines 0-15: port routing (EXTICR1-4), edge triggers (RTSR1/FTSR1), masks (IMR1/EMR1) and
// the pending registers (RPR1/FPR1, cleared by writing 1).
#include "internal.hpp"
#include "reg.hpp"

namespace hal::exti {
namespace {
constexpr std::uint32_t kModeIt = 0x00010000U;
constexpr std::uint32_t kModeEvt = 0x00020000U;
constexpr std::uint32_t kTriggerRising = 0x00100000U;
constexpr std::uint32_t kTriggerFalling = 0x00200000U;

void set_line(Reg& reg, std::uint32_t bit, bool on) {
  modify(reg, bit, on ? bit : 0U);
}
}  // namespace

void configure_gpio_line(unsigned line, std::uint32_t port, std::uint32_t gpio_mode) {
  const unsigned lane = (line & 3U) * 8U;
  modify(EXTI->EXTICR[line >> 2], 0xFFU << lane, port << lane);
  const std::uint32_t bit = 1U << line;
  // Triggers are armed before the line is unmasked, so no edge of a stale setting is taken.
  set_line(EXTI->RTSR1, bit, (gpio_mode & kTriggerRising) != 0);
  set_line(EXTI->FTSR1, bit, (gpio_mode & kTriggerFalling) != 0);
  set_line(EXTI->EMR1, bit, (gpio_mode & kModeEvt) != 0);
  set_line(EXTI->IMR1, bit, (gpio_mode & kModeIt) != 0);
}

std::uint32_t take_pending(Reg& pending_reg, std::uint32_t lines) {
  const std::uint32_t pending = pending_reg & lines;
  if (pending != 0) pending_reg = pending;
  return pending;
}

}  // namespace hal::exti
