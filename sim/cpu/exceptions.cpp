// The ARMv6-M exception model (ARMv6-M ARM B1.5): PushStack, ExceptionTaken, ExceptionReturn
// with tail-chaining, HardFault escalation and lockup.
//
// Cycle costs (model choices; the TRM gives only the 15-cycle entry latency): entry 15, return 10,
// tail-chain 6, each plus the flash penalty of the vector load and the non-sequential fetch.
#include <cstdio>
#include <optional>

#include "sim/cpu/cpu.hpp"
#include "sim/util/hex.hpp"

namespace sim {
namespace {

constexpr unsigned kEntryCycles = 15;
constexpr unsigned kReturnCycles = 10;
constexpr unsigned kTailChainCycles = 6;

}  // namespace

Cpu::Service Cpu::service_exceptions() {
  for (;;) {
    if (locked_up_) return Service::kLockup;
    if (!t_) fault("execution with EPSR.T = 0 at " + hex(r_[15]) + " (INVSTATE)");
    if (fault_pending_) {
      fault_pending_ = false;
      last_fault_ = pending_fault_;
      if (stop_on_fault_) return Service::kFaultStop;
      if (!raise_hardfault(pending_fault_.cause)) return Service::kLockup;
    }
    if (svc_raised_) {
      svc_raised_ = false;
      if (exceptions_.priority(ExceptionState::kSvCall) >= execution_priority()) {
        exceptions_.set_pending(ExceptionState::kSvCall, false);
        last_fault_ = {r_[15] - 2, "SVC with insufficient priority, escalated to HardFault"};
        if (stop_on_fault_) return Service::kFaultStop;
        if (!raise_hardfault(last_fault_.cause)) return Service::kLockup;
      }
    }
    const unsigned n = exceptions_.highest_pending();
    if (n == 0 || exceptions_.priority(n) >= execution_priority()) return Service::kRun;
    if (!exception_entry(n) && stop_on_fault_ && !locked_up_) return Service::kFaultStop;
  }
}

// A synchronous fault: HardFault, or lockup if the fault happens at HardFault or NMI priority.
bool Cpu::raise_hardfault(const std::string& cause) {
  if (execution_priority() < 0) {
    enter_lockup(cause + " at HardFault or NMI priority");
    return false;
  }
  hardfault_cause_ = {r_[15], cause};
  exceptions_.set_pending(ExceptionState::kHardFault, true);
  return true;
}

void Cpu::enter_lockup(const std::string& cause) {
  locked_up_ = true;
  lockup_ = {r_[15], cause};
  stop_ = 0;
}

// Entry of exception `number`; a fault while stacking or fetching the vector becomes HardFault
// (lockup when it is HardFault or NMI that is being entered).
bool Cpu::exception_entry(unsigned number) {
  if (push_stack(number) && exception_taken(number, kEntryCycles)) return true;
  last_fault_ = pending_fault_;
  if (number <= ExceptionState::kHardFault || execution_priority() < 0) {
    enter_lockup(pending_fault_.cause);
  } else if (!stop_on_fault_) {
    exceptions_.set_pending(ExceptionState::kHardFault, true);
  }
  return false;
}

bool Cpu::push_stack(unsigned number) {
  const std::uint32_t sp = r_[13];
  const std::uint32_t frameptralign = (sp >> 2) & 1;
  const std::uint32_t frameptr = (sp - 0x20) & ~4u;
  const std::uint32_t frame[8] = {
      r_[0],  r_[1],  r_[2],  r_[3],
      r_[12], r_[14], r_[15], (xpsr() & ~0x200u) | (frameptralign << 9)};
  for (unsigned i = 0; i < 8; ++i) {
    const std::uint32_t address = frameptr + 4 * i;
    if (store_watched(address)) [[unlikely]]
      watched_access(address, 4, true);
    bool ok = address - Bus::kSramBase < Bus::kSramSize - 3;
    if (ok) {
      std::memcpy(sram_ + (address - Bus::kSramBase), &frame[i], 4);
    } else {
      sync_time();
      ok = bus_.write(address, 4, frame[i]);
    }
    if (!ok) {
      pending_fault_ = {r_[15], "stacking fault at " + hex(address) + " entering exception " +
                                    std::to_string(number)};
      return false;
    }
  }
  r_[13] = frameptr;
  r_[14] =
      ipsr_ != 0 ? kExcReturnHandler : (psp_active_ ? kExcReturnThreadPsp : kExcReturnThreadMsp);
  return true;
}

bool Cpu::exception_taken(unsigned number, unsigned cost) {
  const std::uint32_t slot = exceptions_.vtor() + 4 * number;
  std::uint32_t vector = 0;
  sync_time();
  if (!bus_.read(slot, 4, vector)) {
    pending_fault_ = {
        r_[15], "vector fetch fault at " + hex(slot) + " for exception " + std::to_string(number)};
    return false;
  }
  if (number == ExceptionState::kHardFault) ++hardfault_entries_;
  const std::uint32_t interrupted = r_[15];
  ipsr_ = number;
  spsel_ = false;
  select_stack(false);
  t_ = vector & 1;
  r_[15] = vector & ~1u;
  exceptions_.activate(number);
  event_register_ = true;
  sleeping_ = false;
  skip_bkpt_at_ = 1;
  cycles_ += cost + data_penalty(slot) + fetch_penalty_from(interrupted, vector);
  stop_ = 0;
  return true;
}

// ExceptionReturn(): checks the EXC_RETURN value against the active exceptions, tail-chains into
// a pending exception that would preempt the context being returned to, otherwise unstacks.
// Which mode and stack `exc_return` returns to, if it is a valid return from the active
// exception (nested: how many are active); nullopt otherwise.
std::optional<Cpu::ReturnTarget> Cpu::exc_return_target(std::uint32_t exc_return,
                                                        unsigned nested) const {
  if ((exc_return & kExcReturnFixed) != kExcReturnFixed || !exceptions_.active(ipsr_))
    return std::nullopt;
  switch (exc_return) {
    case kExcReturnHandler:
      if (nested > 1) return ReturnTarget{false, false};
      break;
    case kExcReturnThreadMsp:
      if (nested == 1) return ReturnTarget{true, false};
      break;
    case kExcReturnThreadPsp:
      if (nested == 1) return ReturnTarget{true, true};
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The eight words of the exception frame at `frameptr`; false (fault recorded) if one cannot be
// read.
bool Cpu::read_frame(std::uint32_t frameptr, std::uint32_t (&frame)[8], unsigned returning) {
  for (unsigned i = 0; i < 8; ++i) {
    const std::uint32_t address = frameptr + 4 * i;
    bool read_ok = (address & 3) == 0;
    if (read_ok && address - Bus::kSramBase < Bus::kSramSize - 3) {
      std::memcpy(&frame[i], sram_ + (address - Bus::kSramBase), 4);
    } else if (read_ok) {
      sync_time();
      read_ok = bus_.read(address, 4, frame[i]);
    }
    if (!read_ok) {
      fault("unstacking fault at " + hex(address) + " returning from exception " +
            std::to_string(returning));
      return false;
    }
  }
  return true;
}

// PopStack(): the registers from the frame, the stack pointer past it (and its alignment word).
void Cpu::pop_stack(const std::uint32_t (&frame)[8], std::uint32_t frameptr, bool use_psp) {
  const std::uint32_t psr = frame[7];
  for (unsigned i = 0; i < 4; ++i) r_[i] = frame[i];
  r_[12] = frame[4];
  r_[14] = frame[5];
  r_[15] = frame[6] & ~1u;
  set_apsr(psr);
  t_ = (psr >> 24) & 1;
  ipsr_ = psr & 0x3F;
  spsel_ = use_psp;
  select_stack(use_psp);
  r_[13] = (frameptr + 0x20) | ((psr >> 7) & 4);
}

void Cpu::exception_return(std::uint32_t exc_return, unsigned cycles) {
  const unsigned returning = ipsr_;
  const auto target = exc_return_target(exc_return, exceptions_.active_count());
  if (!target) {
    fault("bad EXC_RETURN " + hex(exc_return) + " returning from exception " +
          std::to_string(returning));
    return;
  }
  const std::uint32_t frameptr = target->use_psp ? psp() : msp();
  std::uint32_t frame[8];
  if (!read_frame(frameptr, frame, returning)) return;
  const unsigned stacked_ipsr = frame[7] & 0x3F;
  if (target->to_thread != (stacked_ipsr == 0)) {
    fault("EXC_RETURN " + hex(exc_return) + " does not match the stacked IPSR " +
          std::to_string(stacked_ipsr));
    return;
  }

  exceptions_.deactivate(returning);
  const unsigned pending = exceptions_.highest_pending();
  if (pending != 0 && exceptions_.priority(pending) < execution_priority()) {
    // Tail-chain: the frame stays stacked and the new handler returns through the same value.
    r_[14] = exc_return;
    if (!exception_taken(pending, cycles + kTailChainCycles)) {
      exceptions_.set_pending(ExceptionState::kHardFault, true);
      last_fault_ = pending_fault_;
      if (pending == ExceptionState::kHardFault) enter_lockup(pending_fault_.cause);
    }
    return;
  }

  const std::uint32_t returning_from = r_[15];
  pop_stack(frame, frameptr, target->use_psp);
  cycles_ += cycles + kReturnCycles + fetch_penalty_from(returning_from, r_[15]);
  event_register_ = true;
  stop_ = 0;
  if (target->to_thread && exceptions_.sleep_on_exit()) {
    sleeping_ = true;
    sleep_wfe_ = false;
  }
}

}  // namespace sim
