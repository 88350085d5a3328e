// Register and handle helpers shared by the HAL modules: typed field access by CMSIS mask, the
// tick-bounded poll every ready-flag wait goes through, a tick-free busy delay, and the handle
// lock. Internal to the HAL; nothing here is part of the C API.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "stm32g0xx_hal.h"

namespace hal {

using Reg = volatile std::uint32_t;

constexpr unsigned shift_of(std::uint32_t mask) {
  return unsigned(std::countr_zero(mask));
}

// Field value (right-aligned) of the field `mask`.
inline std::uint32_t read(const Reg& reg, std::uint32_t mask) {
  return (reg & mask) >> shift_of(mask);
}
// Writes a right-aligned field value into the field `mask`, keeping the other bits.
inline void write(Reg& reg, std::uint32_t mask, std::uint32_t value) {
  reg = (reg & ~mask) | ((value << shift_of(mask)) & mask);
}
// Clears `clear`, then sets `set` (already in position), in one store. Out of line: one call
// with the masks in argument registers is shorter than the read-modify-write at each of its
// thirty-odd set-up uses, and no interrupt path goes through it.
[[gnu::noinline]] inline void modify(Reg& reg, std::uint32_t clear, std::uint32_t set) {
  reg = (reg & ~clear) | set;
}
inline void set_bits(Reg& reg, std::uint32_t bits) {
  reg = reg | bits;
}
inline void clear_bits(Reg& reg, std::uint32_t bits) {
  reg = reg & ~bits;
}
inline bool any_set(const Reg& reg, std::uint32_t bits) {
  return (reg & bits) != 0;
}

// Polls `done` until it holds or more than `timeout_ms` HAL ticks have passed since the first
// look (HAL_MAX_DELAY: no limit). Needs the tick interrupt to be live.
template <class Done>
HAL_StatusTypeDef wait_until(Done done, std::uint32_t timeout_ms) {
  const std::uint32_t start = HAL_GetTick();
  while (!done()) {
    if (timeout_ms != HAL_MAX_DELAY && HAL_GetTick() - start > timeout_ms) {
      // This context may have been pre-empted between the last look and the tick read.
      return done() ? HAL_OK : HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

// wait_until for the commonest condition: the field `mask` of `reg` reads `value` (already in
// position). One shared copy of the poll loop instead of one per flag.
HAL_StatusTypeDef wait_field(const Reg& reg, std::uint32_t mask, std::uint32_t value,
                             std::uint32_t timeout_ms);

// Loop passes that take at least `us` microseconds at SystemCoreClock: a pass costs three or
// more cycles, so us x MHz / 2 passes leave half again as much margin.
inline std::uint32_t passes_for_us(std::uint32_t us) {
  return us * (SystemCoreClock / 1000000U) / 2U + 1U;
}

// Busy-waits for short settling times the millisecond tick cannot measure.
inline void spin_us(std::uint32_t us) {
  for (std::uint32_t n = passes_for_us(us); n != 0; --n) {
    __asm__ volatile("" ::: "memory");
  }
}

// Takes the handle lock; false if another caller holds it (the operation returns HAL_BUSY).
// Handles are used from one context each, so a plain load and store suffice.
inline bool try_lock(HAL_LockTypeDef& lock) {
  if (lock == HAL_LOCKED) return false;
  lock = HAL_LOCKED;
  return true;
}
inline void unlock(HAL_LockTypeDef& lock) {
  lock = HAL_UNLOCKED;
}

}  // namespace hal
