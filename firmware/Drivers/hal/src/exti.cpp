// EXTI lines 0-15: port routing (EXTICR1-4), edge triggers (RTSR1/FTSR1), masks (IMR1/EMR1) and
// the pending registers (RPR1/FPR1, cleared by writing 1).
#include <bit>
#include <cstddef>
#include <iterator>

#include "internal.hpp"
#include "reg.hpp"

namespace hal::exti {
namespace {
constexpr std::uint32_t kModeIt = 0x00010000U;
constexpr std::uint32_t kModeEvt = 0x00020000U;
constexpr std::uint32_t kTriggerRising = 0x00100000U;
constexpr std::uint32_t kTriggerFalling = 0x00200000U;

// The line's four settings in the order they are written: triggers are armed before the line
// is unmasked, so no edge of a stale setting is taken. EXTI register, GPIO mode bit.
// Two parallel tables: a member pointer beside a one-byte bit position would be padded to eight.
constexpr Reg EXTI_TypeDef::*kLineRegs[] = {&EXTI_TypeDef::RTSR1, &EXTI_TypeDef::FTSR1,
                                            &EXTI_TypeDef::EMR1, &EXTI_TypeDef::IMR1};
constexpr std::uint8_t kLineModePos[] = {std::countr_zero(kTriggerRising),
                                         std::countr_zero(kTriggerFalling),
                                         std::countr_zero(kModeEvt), std::countr_zero(kModeIt)};
static_assert(std::size(kLineRegs) == std::size(kLineModePos));
}  // namespace

void configure_gpio_line(unsigned line, std::uint32_t port, std::uint32_t gpio_mode) {
  const unsigned lane = (line & 3U) * 8U;
  modify(EXTI->EXTICR[line >> 2], 0xFFU << lane, port << lane);
  const std::uint32_t bit = 1U << line;
  for (unsigned i = 0; i < std::size(kLineRegs); ++i) {
    modify(EXTI->*kLineRegs[i], bit, ((gpio_mode >> kLineModePos[i]) & 1U) << line);
  }
}

std::uint32_t take_pending(Reg& pending_reg, std::uint32_t lines) {
  const std::uint32_t pending = pending_reg & lines;
  if (pending != 0) pending_reg = pending;
  return pending;
}

}  // namespace hal::exti
