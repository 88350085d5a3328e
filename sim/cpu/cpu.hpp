// The Cortex-M0+ core: ARMv6-M registers, the fetch/execute loop over the flat Thumb dispatch
// table, the exception model (ARMv6-M ARM B1.5) and cycle counting (Cortex-M0+ TRM 3.3).
//
// Time: the core counts cycles; the scheduler's picosecond clock follows from them at the core
// clock (HCLK), rebased whenever the frequency changes. Before a device access the scheduler is
// brought up to the exact current time, and an event scheduled by a device ends the current run
// slice so the core never runs past it.
//
// Flash wait states (FLASH_ACR.LATENCY = L, modelled unless set_wait_states(false)): instruction
// fetches go through the flash accelerator (flash_accelerator.hpp: 64-bit lines, the prefetch
// buffer, the instruction cache), which says how many array reads of a sequential run and of
// each non-sequential fetch (taken branch, PC write, exception entry or return) wait L cycles;
// every data load from flash costs L extra cycles. Vector fetches count as data loads.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus/bus.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/cpu/fast_forward.hpp"
#include "sim/cpu/flash_accelerator.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

class Cpu;
using Handler = void (*)(Cpu&, std::uint32_t opcode);

struct FaultRecord {
  std::uint32_t pc = 0;
  std::string cause;
};

namespace detail {
constexpr bool condition_holds(unsigned cond, unsigned nzcv) {
  const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
  switch (cond >> 1) {
    case 0:
      return (z) != (cond & 1);
    case 1:
      return (c) != (cond & 1);
    case 2:
      return (n) != (cond & 1);
    case 3:
      return (v) != (cond & 1);
    case 4:
      return (c && !z) != (cond & 1);
    case 5:
      return (n == v) != (cond & 1);
    case 6:
      return (!z && n == v) != (cond & 1);
    default:
      return true;
  }
}
constexpr std::array<std::uint16_t, 16> condition_table() {
  std::array<std::uint16_t, 16> table{};
  for (unsigned cond = 0; cond < 16; ++cond)
    for (unsigned nzcv = 0; nzcv < 16; ++nzcv)
      if (condition_holds(cond, nzcv)) table[cond] |= static_cast<std::uint16_t>(1u << nzcv);
  return table;
}
}  // namespace detail

class Cpu {
 public:
  static constexpr std::array<std::uint16_t, 16> kConditionTable = detail::condition_table();
  // EXC_RETURN (B1.5.8): a PC write of 0xFxxxxxxx in Handler mode returns from the exception; the
  // low nibble says to which mode and stack.
  static constexpr std::uint32_t kExcReturnMask = 0xF000'0000;
  static constexpr std::uint32_t kExcReturnFixed = 0x0FFF'FFF0;  // bits that must all be one
  static constexpr std::uint32_t kExcReturnHandler = 0xFFFF'FFF1;
  static constexpr std::uint32_t kExcReturnThreadMsp = 0xFFFF'FFF9;
  static constexpr std::uint32_t kExcReturnThreadPsp = 0xFFFF'FFFD;
  // The System Control Space (B3.2): unprivileged accesses to it fault.
  static constexpr std::uint32_t kScsBase = 0xE000'E000, kScsSize = 0x1000;

  Cpu(Bus& bus, ExceptionState& exceptions, Scheduler& scheduler);

  // Core reset: registers cleared, MSP and PC from the vector table at address 0.
  void reset();

  // ---- the run loop -----------------------------------------------------------------------
  // Executes instructions until cycles() reaches `stop` or something needs the system's attention
  // (fault, SVC, BKPT, sleep, a change of pending exceptions, an event scheduled by a device).
  void execute(std::uint64_t stop);
  // Same, stopping before the instruction at `address`.
  void execute_to(std::uint64_t stop, std::uint32_t address);
  // Ends the current execute() after the instruction in progress.
  void attention() { stop_ = 0; }

  // ---- fast-forward (fast_forward.hpp) -----------------------------------------------------
  // On by default. execute() and execute_to() skip whole passes of a loop they have proved
  // steady; a pass is proved with the breakpoints, the address and the access windows checked on
  // every instruction, and a hit ends it, so the passes skipped hit nothing either. Anything else
  // that must see every instruction or every access happen (per-instruction listeners) holds it
  // off while it is active: hold_fast_forward() once when it starts, release_fast_forward() once
  // when it ends.
  void set_fast_forward(bool enabled) { ff_.enabled = enabled; }
  bool fast_forward() const { return ff_.enabled; }
  void hold_fast_forward() { ++ff_.holds; }
  void release_fast_forward() {
    if (ff_.holds > 0) --ff_.holds;
  }
  bool fast_forward_held() const { return ff_.holds > 0; }
  const FastForwardStats& fast_forward_stats() const { return ff_.stats; }

  enum class Service { kRun, kLockup, kFaultStop };
  // At an instruction boundary: turns recorded faults into HardFault (or lockup), escalates an SVC
  // that cannot be taken, and takes the most urgent pending exception that preempts.
  Service service_exceptions();
  // WFI/WFE: true while the core sleeps and nothing pending would wake it.
  bool asleep();

  // ---- architectural state -------------------------------------------------------------------
  std::uint32_t reg(unsigned n) const { return r_[n]; }
  void set_reg(unsigned n, std::uint32_t value);
  std::uint32_t pc() const { return r_[15]; }
  std::uint32_t apsr() const {
    return (static_cast<std::uint32_t>(nz_ >> 63) << 31) |
           (static_cast<std::uint32_t>(nz_) == 0 ? 0x4000'0000u : 0u) | (cv_ << 28);
  }
  void set_apsr(std::uint32_t value) {
    nz_ = ((value & 0x8000'0000) ? std::uint64_t{1} << 63 : 0) | ((value & 0x4000'0000) ? 0 : 1);
    cv_ = (value >> 28) & 3;
  }
  std::uint32_t xpsr() const { return apsr() | (t_ ? 1u << 24 : 0u) | ipsr_; }
  void set_xpsr(std::uint32_t value);  // debugger: APSR, T and IPSR
  std::uint32_t ipsr() const { return ipsr_; }
  bool handler_mode() const { return ipsr_ != 0; }
  bool thumb() const { return t_; }
  void set_thumb(bool value) { t_ = value; }
  bool primask() const { return primask_; }
  void set_primask(bool value);
  std::uint32_t control() const { return (spsel_ ? 2u : 0u) | (npriv_ ? 1u : 0u); }
  void set_control(std::uint32_t value);  // debugger: nPRIV and SPSEL (swaps the stacks)
  bool privileged() const { return ipsr_ != 0 || !npriv_; }
  std::uint32_t msp() const { return psp_active_ ? other_sp_ : r_[13]; }
  std::uint32_t psp() const { return psp_active_ ? r_[13] : other_sp_; }
  void set_msp(std::uint32_t value);
  void set_psp(std::uint32_t value);
  int execution_priority() const { return exceptions_.execution_priority(primask_); }

  // ---- time ----------------------------------------------------------------------------------
  std::uint64_t cycles() const { return cycles_; }
  Picos now() const {
    const std::uint64_t elapsed = cycles_ - cycle_base_;
    if (picos_per_cycle_ != 0 && elapsed < (std::uint64_t{1} << 40))  // exact and no overflow
      return time_base_ + elapsed * picos_per_cycle_;
    return time_base_ + cycles_to_picos(elapsed, hz_);
  }
  std::uint32_t hz() const { return static_cast<std::uint32_t>(hz_); }
  // A new core clock from now on.
  void set_hz(std::uint32_t hz);
  // First cycle count at which now() >= `time` (UINT64_MAX for kNever).
  std::uint64_t cycle_at(Picos time) const;
  // Skips `cycles` without executing (sleep).
  void idle_until(std::uint64_t cycle) {
    if (cycle > cycles_) cycles_ = cycle;
  }
  void sync_time() { scheduler_.advance_to(now()); }
  void set_flash_latency(unsigned wait_states);
  // FLASH_ACR.ICEN and PRFTEN.
  void set_flash_accelerator(bool cache, bool prefetch) { accelerator_.configure(cache, prefetch); }
  void set_wait_states(bool modelled);
  bool wait_states_modelled() const { return wait_states_modelled_; }

  // ---- run-loop status -----------------------------------------------------------------------
  bool locked_up() const { return locked_up_; }
  const FaultRecord& lockup() const { return lockup_; }
  const FaultRecord& last_fault() const { return last_fault_; }
  // The fault that raised the most recent HardFault (from below HardFault priority).
  const FaultRecord& hardfault_cause() const { return hardfault_cause_; }
  // HardFault entries since reset, and what caused the most recent one taken.
  std::uint64_t hardfault_entries() const { return hardfault_entries_; }
  bool breakpoint_hit() const { return bkpt_hit_; }
  std::uint32_t breakpoint_pc() const { return bkpt_pc_; }
  unsigned breakpoint_imm() const { return bkpt_imm_; }
  void clear_breakpoint() { bkpt_hit_ = false; }
  // Resuming after a BKPT stop executes that BKPT as a NOP once.
  void resume_over_breakpoint() { skip_bkpt_at_ = bkpt_pc_; }
  bool at_address() const { return at_address_; }
  void clear_at_address() { at_address_ = false; }
  // Fetching from this address (outside flash and SRAM) stops the run instead of faulting.
  void set_sentinel(std::uint32_t address) { sentinel_ = address; }
  // When set, a fault stops the run (Service::kFaultStop) instead of raising HardFault.
  void set_stop_on_fault(bool stop) { stop_on_fault_ = stop; }
  bool sleeping() const { return sleeping_; }
  void wake() { sleeping_ = false; }
  std::uint64_t instructions() const { return instructions_; }

  std::string disassemble_at(std::uint32_t address);

  // Saves or restores the architectural state, time and run-loop status (snapshots of the
  // machine). The settings of call() and of the wait-state model are not state.
  void state(StateArchive& archive);

  // ---- debug -------------------------------------------------------------------------------
  // Breakpoints: while any is set, execute() stops before an instruction at a marked halfword
  // (at_address() is set), whatever brought the PC there (a branch, an exception entry or return).
  void set_breakpoint(std::uint32_t address, bool on);
  bool has_breakpoints() const { return breakpoint_count_ != 0; }
  bool breakpoint_at(std::uint32_t address) const;
  // Data accesses that start inside a window are reported to the listener before they happen
  // (with r_[15] at the instruction making them); exception stacking counts as stores. The
  // listener may call attention() to end the run after the instruction.
  using AccessListener = std::function<void(std::uint32_t address, unsigned size, bool store)>;
  void set_access_listener(AccessListener listener) { access_listener_ = std::move(listener); }
  void set_load_window(std::uint32_t low, std::uint32_t span) {
    load_watch_low_ = low;
    load_watch_span_ = span;
  }
  void set_store_window(std::uint32_t low, std::uint32_t span) {
    store_watch_low_ = low;
    store_watch_span_ = span;
  }
  // One more store window for a stack guard: the bytes below a stack bound that lie at most
  // `margin` below the lower of the bound and the active stack pointer at the store (bound 0:
  // none). A store above the bound pays one compare for it, one below two.
  void set_stack_window(std::uint32_t bound, std::uint32_t margin) {
    stack_bound_ = bound;
    stack_margin_ = margin;
  }
  bool store_watched(std::uint32_t address) const {
    return address - store_watch_low_ < store_watch_span_ ||
           (address < stack_bound_ && address + stack_margin_ >= std::min(r_[13], stack_bound_));
  }
  void watched_access(std::uint32_t address, unsigned size, bool store) {
    if (access_listener_) access_listener_(address, size, store);
  }

  // Register state as a whole, for call(): saved before, restored after.
  struct Context {
    std::array<std::uint32_t, 16> r;
    std::uint64_t nz;
    std::uint32_t other_sp, cv, ipsr;
    bool t, primask, npriv, spsel, psp_active, sleeping;
  };
  Context context() const {
    return {r_, nz_, other_sp_, cv_, ipsr_, t_, primask_, npriv_, spsel_, psp_active_, sleeping_};
  }
  void restore(const Context& x) {
    r_ = x.r;
    other_sp_ = x.other_sp;
    nz_ = x.nz;
    cv_ = x.cv;
    ipsr_ = x.ipsr;
    t_ = x.t;
    primask_ = x.primask;
    npriv_ = x.npriv;
    spsel_ = x.spsel;
    psp_active_ = x.psp_active;
    sleeping_ = x.sleeping;
    fault_pending_ = svc_raised_ = bkpt_hit_ = at_address_ = false;
    stop_ = 0;
  }

  // ---- used by the executors -----------------------------------------------------------------
  // R[n] as the pseudo-code reads it (the PC reads as the instruction's address + 4), and the raw
  // registers: sp() is the active stack pointer, pc() the address of the current instruction.
  std::uint32_t read_reg(unsigned n) const { return n == 15 ? r_[15] + 4 : r_[n]; }
  std::uint32_t sp() const { return r_[13]; }
  // R[n] = value for n < 15 without the debugger's SP alignment (write_sp aligns, as the core
  // does).
  void write_reg(unsigned n, std::uint32_t value) { r_[n] = value; }
  void write_sp(std::uint32_t value) { r_[13] = value & ~3u; }
  // The next PC of an instruction that has already cleared bit 0, or skips `bytes` ahead.
  void set_pc(std::uint32_t address) { r_[15] = address; }
  void advance_pc(unsigned bytes) { r_[15] += bytes; }
  // SEV and exception entry/return set the event register that WFE waits on.
  void set_event() { event_register_ = true; }
  // Flags: N and Z from one sign-extended result (N = bit 63, Z = low word zero), C and V packed
  // (C = bit 1, V = bit 0); two stores per flag-setting instruction.
  void set_nz(std::uint32_t result) {
    nz_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(result)));
  }
  std::uint32_t carry() const { return cv_ >> 1; }
  void set_carry(std::uint32_t carry) { cv_ = (cv_ & 1) | (carry << 1); }
  void set_nzcv(std::uint32_t result, std::uint32_t carry, std::uint32_t overflow) {
    set_nz(result);
    cv_ = (carry << 1) | overflow;
  }
  // ConditionPassed(): bit NZCV of the condition's entry in a table built from the manual's rules.
  bool condition_passed(unsigned cond) const {
    const unsigned nzcv = (static_cast<unsigned>(nz_ >> 63) << 3) |
                          (static_cast<std::uint32_t>(nz_) == 0 ? 4u : 0u) | cv_;
    return (kConditionTable[cond] >> nzcv) & 1;
  }
  void charge(unsigned cycles) { cycles_ += cycles; }
  void next(unsigned cycles) {
    r_[15] += 2;
    cycles_ += cycles;
  }
  [[gnu::always_inline]] static bool in_flash(std::uint32_t address) {
    return address < 0x1000'0000;
  }
  // The wait states of a non-sequential fetch at `address` after the instruction at `from`.
  [[gnu::always_inline]] unsigned fetch_penalty_from(std::uint32_t from,
                                                     std::uint32_t address) const {
    // Without wait states nothing can wait: the accelerator is left alone (it starts empty again
    // whenever the wait states change).
    if (ws_ == 0) return 0;
    if (!in_flash(address)) {
      accelerator_.leave();
      return 0;
    }
    return accelerator_.jump(in_flash(from) ? from : FlashAccelerator::kNoLine, address) * ws_;
  }
  // ... after the instruction executing now (r_[15]).
  [[gnu::always_inline]] unsigned fetch_penalty(std::uint32_t address) const {
    return fetch_penalty_from(r_[15], address);
  }
  unsigned data_penalty(std::uint32_t address) const { return in_flash(address) ? ws_ : 0; }
  // BranchWritePC / BXWritePC / BLXWritePC of the manual; `cycles` is the instruction's cost.
  [[gnu::always_inline]] void branch_write_pc(std::uint32_t address, unsigned cycles) {
    cycles_ += cycles + fetch_penalty(address);
    r_[15] = address & ~1u;
  }
  void bx_write_pc(std::uint32_t address, unsigned cycles);
  void blx_write_pc(std::uint32_t address, unsigned cycles);

  // Data accesses as the executors make them. They return the cycles of the data phase (1, or
  // 1 + LATENCY for a load from flash) and 0 when the access faults (the fault is recorded).
  // Stores take the slow path while fast-forward records a pass (store_limit_ is then 0).
  [[gnu::always_inline]] unsigned read32(std::uint32_t address, std::uint32_t& value) {
    if (address - load_watch_low_ < load_watch_span_) [[unlikely]]
      watched_access(address, 4, false);
    if (address & 3) [[unlikely]]
      return unaligned(address, 4, "read");
    const std::uint32_t offset = address - Bus::kSramBase;
    if (offset < Bus::kSramSize) [[likely]] {
      std::memcpy(&value, sram_ + offset, 4);
      return 1;
    }
    const std::uint32_t flash_offset = address - Bus::kFlashBase;  // literal pools, constants
    if (flash_offset < Bus::kFlashSize) {
      std::memcpy(&value, flash_ + flash_offset, 4);
      return 1 + ws_;
    }
    return read_slow(address, 4, value);
  }
  [[gnu::always_inline]] unsigned read16(std::uint32_t address, std::uint32_t& value) {
    if (address - load_watch_low_ < load_watch_span_) [[unlikely]]
      watched_access(address, 2, false);
    if (address & 1) [[unlikely]]
      return unaligned(address, 2, "read");
    const std::uint32_t offset = address - Bus::kSramBase;
    if (offset < Bus::kSramSize) [[likely]] {
      std::uint16_t half;
      std::memcpy(&half, sram_ + offset, 2);
      value = half;
      return 1;
    }
    const std::uint32_t flash_offset = address - Bus::kFlashBase;
    if (flash_offset < Bus::kFlashSize) {
      std::uint16_t half;
      std::memcpy(&half, flash_ + flash_offset, 2);
      value = half;
      return 1 + ws_;
    }
    return read_slow(address, 2, value);
  }
  [[gnu::always_inline]] unsigned read8(std::uint32_t address, std::uint32_t& value) {
    if (address - load_watch_low_ < load_watch_span_) [[unlikely]]
      watched_access(address, 1, false);
    const std::uint32_t offset = address - Bus::kSramBase;
    if (offset < Bus::kSramSize) [[likely]] {
      value = sram_[offset];
      return 1;
    }
    const std::uint32_t flash_offset = address - Bus::kFlashBase;
    if (flash_offset < Bus::kFlashSize) {
      value = flash_[flash_offset];
      return 1 + ws_;
    }
    return read_slow(address, 1, value);
  }
  [[gnu::always_inline]] unsigned write32(std::uint32_t address, std::uint32_t value) {
    if (store_watched(address)) [[unlikely]]
      watched_access(address, 4, true);
    if (address & 3) [[unlikely]]
      return unaligned(address, 4, "write");
    const std::uint32_t offset = address - Bus::kSramBase;
    if (offset < store_limit_) [[likely]] {
      std::memcpy(sram_ + offset, &value, 4);
      return 1;
    }
    return write_slow(address, 4, value);
  }
  [[gnu::always_inline]] unsigned write16(std::uint32_t address, std::uint32_t value) {
    if (store_watched(address)) [[unlikely]]
      watched_access(address, 2, true);
    if (address & 1) [[unlikely]]
      return unaligned(address, 2, "write");
    const std::uint32_t offset = address - Bus::kSramBase;
    if (offset < store_limit_) [[likely]] {
      const auto half = static_cast<std::uint16_t>(value);
      std::memcpy(sram_ + offset, &half, 2);
      return 1;
    }
    return write_slow(address, 2, value);
  }
  [[gnu::always_inline]] unsigned write8(std::uint32_t address, std::uint32_t value) {
    if (store_watched(address)) [[unlikely]]
      watched_access(address, 1, true);
    const std::uint32_t offset = address - Bus::kSramBase;
    if (offset < store_limit_) [[likely]] {
      sram_[offset] = static_cast<std::uint8_t>(value);
      return 1;
    }
    return write_slow(address, 1, value);
  }
  // Second halfword of a 32-bit instruction at the current PC.
  [[gnu::always_inline]] bool fetch_second(std::uint32_t& halfword) {
    const std::uint32_t offset = r_[15] + 2 - fetch_base_;
    if (offset >= fetch_size_) [[unlikely]]
      return fetch_beyond_end();
    std::uint16_t half;
    std::memcpy(&half, fetch_mem_ + offset, 2);
    halfword = half;
    return true;
  }

  // Records a fault of the instruction at the current PC; HardFault is taken at the boundary.
  void fault(std::string cause);
  bool fault_pending() const { return fault_pending_; }
  void undefined(std::uint32_t opcode);
  void svc(unsigned imm);
  void bkpt(unsigned imm);
  void sleep(bool wfe);

 private:
  template <bool kCheckAddress, bool kWatch>
  void run_loop();
  template <bool kCheckAddress>
  void execute_fast_forward();

  // Fast-forward (fast_forward.cpp).
  bool loop_head(std::uint64_t count);
  void begin_pass(std::uint64_t executed);
  bool end_pass(std::uint64_t executed);
  void drop_pass();
  void forget_loops();
  void pass_failed();
  void skip_passes(std::uint64_t passes, std::uint64_t pass_cycles,
                   std::uint64_t pass_instructions);
  detail::FastForwardState::Snapshot snapshot() const;
  void note_store(std::uint32_t offset, unsigned size);
  void note_device_access(std::uint32_t address, unsigned size, bool write, std::uint32_t value);
  bool enter_fetch_region(std::uint32_t pc);
  bool fetch_beyond_end();
  unsigned read_slow(std::uint32_t address, unsigned size, std::uint32_t& value);
  unsigned write_slow(std::uint32_t address, unsigned size, std::uint32_t value);
  unsigned unaligned(std::uint32_t address, unsigned size, const char* what);
  unsigned unprivileged_scs(std::uint32_t address, unsigned size, const char* what);
  unsigned device_access_done();

  // Exception model (exceptions.cpp), named after the manual's pseudo-code.
  bool raise_hardfault(const std::string& cause);
  bool exception_entry(unsigned number);
  bool push_stack(unsigned number);
  bool exception_taken(unsigned number, unsigned cost);
  void exception_return(std::uint32_t exc_return, unsigned cycles);
  struct ReturnTarget {
    bool to_thread;
    bool use_psp;
  };
  std::optional<ReturnTarget> exc_return_target(std::uint32_t exc_return, unsigned nested) const;
  bool read_frame(std::uint32_t frameptr, std::uint32_t (&frame)[8], unsigned returning);
  void pop_stack(const std::uint32_t (&frame)[8], std::uint32_t frameptr, bool use_psp);
  void select_stack(bool psp);
  void enter_lockup(const std::string& cause);

  // Architectural registers; r_[13] is the active stack pointer, other_sp_ the banked one.
  std::array<std::uint32_t, 16> r_{};
  std::uint64_t nz_ = 1;
  std::uint32_t cv_ = 0;
  std::uint32_t other_sp_ = 0;
  std::uint32_t ipsr_ = 0;
  bool t_ = true;
  bool primask_ = false;
  bool npriv_ = false;
  bool spsel_ = false;
  bool psp_active_ = false;
  bool event_register_ = false;

  Bus& bus_;
  ExceptionState& exceptions_;
  Scheduler& scheduler_;
  std::uint8_t* flash_;
  std::uint8_t* sram_;

  std::uint64_t cycles_ = 0;
  std::uint64_t stop_ = 0;
  std::uint64_t instructions_ = 0;
  std::uint64_t hz_ = 16'000'000;
  std::uint64_t picos_per_cycle_ = kPicosPerSecond / 16'000'000;  // 0 unless exact
  Picos time_base_ = 0;
  std::uint64_t cycle_base_ = 0;
  std::uint64_t generation_ = 0;
  unsigned ws_ = 0;
  unsigned latency_ = 0;
  // Instruction fetches ask it from const paths (the executors' branch_to); it is machine state.
  mutable FlashAccelerator accelerator_;
  bool wait_states_modelled_ = true;
  std::uint32_t store_limit_ = Bus::kSramSize;
  detail::FastForwardState ff_;

  std::uint32_t fetch_base_ = 0;
  std::uint32_t fetch_size_ = 0;
  const std::uint8_t* fetch_mem_ = nullptr;

  std::uint32_t break_address_ = 0;
  // One byte per halfword of flash (shared by its alias at 0) and of SRAM; non-zero: breakpoint.
  std::vector<std::uint8_t> flash_breaks_;
  std::vector<std::uint8_t> sram_breaks_;
  const std::uint8_t* fetch_breaks_ = nullptr;
  std::size_t breakpoint_count_ = 0;
  std::uint32_t load_watch_low_ = 0, load_watch_span_ = 0;
  std::uint32_t store_watch_low_ = 0, store_watch_span_ = 0;
  std::uint32_t stack_bound_ = 0, stack_margin_ = 0;
  AccessListener access_listener_;
  std::uint32_t sentinel_ = 1;  // odd: never matches a fetch address
  std::uint32_t skip_bkpt_at_ = 1;
  bool at_address_ = false;
  bool fault_pending_ = false;
  bool svc_raised_ = false;
  bool bkpt_hit_ = false;
  bool sleeping_ = false;
  bool sleep_wfe_ = false;
  bool locked_up_ = false;
  bool stop_on_fault_ = false;
  std::uint32_t bkpt_pc_ = 0;
  unsigned bkpt_imm_ = 0;
  FaultRecord last_fault_;
  FaultRecord lockup_;
  FaultRecord pending_fault_;
  FaultRecord hardfault_cause_;
  std::uint64_t hardfault_entries_ = 0;
};

}  // namespace sim
