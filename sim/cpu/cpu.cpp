// The fetch/execute loop, memory access slow paths, time keeping and core state changes.
#include "sim/cpu/cpu.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <utility>

#include "sim/cpu/decoder.hpp"
#include "sim/cpu/executors.hpp"
#include "sim/util/hex.hpp"

namespace sim {
Cpu::Cpu(Bus& bus, ExceptionState& exceptions, Scheduler& scheduler)
    : bus_(bus),
      exceptions_(exceptions),
      scheduler_(scheduler),
      flash_(bus.flash().data()),
      sram_(bus.sram().data()),
      flash_breaks_(Bus::kFlashSize / 2),
      sram_breaks_(Bus::kSramSize / 2) {}

void Cpu::reset() {
  r_.fill(0);
  r_[14] = 0xFFFF'FFFF;
  nz_ = 1;
  cv_ = 0;
  other_sp_ = 0;
  ipsr_ = 0;
  primask_ = npriv_ = spsel_ = psp_active_ = false;
  event_register_ = false;
  fault_pending_ = svc_raised_ = bkpt_hit_ = sleeping_ = locked_up_ = at_address_ = false;
  skip_bkpt_at_ = 1;
  last_fault_ = lockup_ = pending_fault_ = hardfault_cause_ = {};
  forget_loops();
  accelerator_.reset();
  hardfault_entries_ = 0;
  fetch_size_ = 0;
  std::uint32_t sp = 0;
  std::uint32_t pc = 0;
  if (!bus_.read(0, 4, sp) || !bus_.read(4, 4, pc)) {
    enter_lockup("vector table unreadable at reset");
    return;
  }
  r_[13] = sp & ~3u;
  t_ = pc & 1;
  r_[15] = pc & ~1u;
  stop_ = 0;
}

// ---- run loop -----------------------------------------------------------------------------------

// Threaded dispatch: every encoding's block ends with its own fetch and indirect jump, so the
// host's branch predictor sees one jump per encoding instead of a single shared one. A halfword
// finds its block through the decoder's byte per halfword (64 KiB, built by the compiler) and a
// table of the blocks' labels by encoding: a flat table of 65,536 labels would be 512 KiB per
// variant of the loop, filled at start-up and much colder in the host's caches.
// GCC would merge the replicated dispatch blocks back into one (cross-jumping, GCSE), and packs
// the flag stores into vector stores that the next instruction reads back slowly.
// It stays one function: the blocks jump to each other's labels, and a label lives in one
// function only, so any piece moved out would cost a call and a return per instruction.
#pragma GCC push_options
#pragma GCC optimize("no-gcse", "no-crossjumping", "no-tree-slp-vectorize")
template <bool kCheckAddress, bool kWatch>
void Cpu::run_loop() {  // NOLINT(readability-function-size): one function for its labels
  static const void* const kLabels[] = {
#define T16(name, pattern, exclusions, format, kind) &&L_##name,
#include "sim/cpu/thumb16.inc"
#undef T16
      &&L_UNDEFINED};
  static const void* const* const kJumpTable = [] {  // by the decoder's byte
    static const void* table[256];
    std::fill(std::begin(table), std::end(table), kLabels[std::size(kLabels) - 1]);
    std::copy(std::begin(kLabels), std::end(kLabels) - 1, table + kUndefinedIndex + 1);
    return table;
  }();
  const std::uint8_t* const index = thumb16_index();

  // The PC and the cycle count live in host registers; r_[15] and cycles_ are written before each
  // instruction that may read them (all but the Alu kind), so handlers, faults and device accesses
  // see the instruction's address and start.
  const void* const* const jump = kJumpTable;
  std::uint32_t pc = r_[15];
  std::uint64_t cycles = cycles_;
  std::uint64_t count = 0;
  std::uint32_t op = 0;
  // The fetch region changes only in enter_fetch_region(), called from this loop.
  std::uint32_t fetch_base = fetch_base_;
  std::uint32_t fetch_size = fetch_size_;
  const std::uint8_t* fetch_mem = fetch_mem_;
  const std::uint8_t* fetch_breaks = fetch_breaks_;
// After sequential instructions the fetch needs no bounds check (see Trap); after a branch it does.
#define NIVARA_FETCH()                                    \
  do {                                                    \
    std::uint16_t half;                                   \
    std::memcpy(&half, fetch_mem + (pc - fetch_base), 2); \
    op = half;                                            \
    ++count;                                              \
    goto* jump[index[op]];                                \
  } while (0)
#define NIVARA_CHECKS()                                                           \
  if (cycles >= stop_) goto done;                                                 \
  if constexpr (kCheckAddress) {                                                  \
    if (pc == break_address_ ||                                                   \
        (pc - fetch_base < fetch_size && fetch_breaks[(pc - fetch_base) >> 1])) { \
      at_address_ = true;                                                         \
      goto done;                                                                  \
    }                                                                             \
  }
#define NIVARA_NEXT_SEQUENTIAL() \
  do {                           \
    NIVARA_CHECKS()              \
    NIVARA_FETCH();              \
  } while (0)
#define NIVARA_DISPATCH()                           \
  do {                                              \
    NIVARA_CHECKS()                                 \
    if (pc - fetch_base >= fetch_size) [[unlikely]] \
      goto refetch;                                 \
    NIVARA_FETCH();                                 \
  } while (0)
#define NIVARA_Alu(name)           \
  cycles += exec::name(*this, op); \
  pc += 2;                         \
  NIVARA_NEXT_SEQUENTIAL();
#define NIVARA_Step(name)          \
  r_[15] = pc;                     \
  cycles_ = cycles;                \
  cycles += exec::name(*this, op); \
  pc += 2;                         \
  NIVARA_NEXT_SEQUENTIAL();
// Watching for fast-forward, a taken backward branch (or a branch to itself) reports its target as
// a possible loop head; the hook may skip passes or end the watch.
#define NIVARA_Branch(name)                        \
  {                                                \
    r_[15] = pc;                                   \
    const exec::Next next = exec::name(*this, op); \
    if constexpr (kWatch) {                        \
      if (next.pc <= pc) {                         \
        pc = r_[15] = next.pc;                     \
        cycles_ = cycles + next.cycles;            \
        if (loop_head(count)) {                    \
          cycles = cycles_;                        \
          goto done;                               \
        }                                          \
        cycles = cycles_;                          \
        NIVARA_DISPATCH();                         \
      }                                            \
    }                                              \
    pc = next.pc;                                  \
    cycles += next.cycles;                         \
  }                                                \
  NIVARA_DISPATCH();
#define NIVARA_Jump(name) \
  r_[15] = pc;            \
  cycles_ = cycles;       \
  exec::name(*this, op);  \
  pc = r_[15];            \
  cycles = cycles_;       \
  NIVARA_DISPATCH();
#define NIVARA_Trap(name)                          \
  if (pc - fetch_base >= fetch_size) goto refetch; \
  NIVARA_Jump(name)

  NIVARA_DISPATCH();
refetch:
  r_[15] = pc;
  cycles_ = cycles;
  if (!enter_fetch_region(pc)) goto done;
  fetch_base = fetch_base_;
  fetch_size = fetch_size_;
  fetch_mem = fetch_mem_;
  fetch_breaks = fetch_breaks_;
  NIVARA_DISPATCH();
#define T16(name, pattern, exclusions, format, kind) L_##name : NIVARA_##kind(name)
#include "sim/cpu/thumb16.inc"
#undef T16
L_UNDEFINED:
  NIVARA_Jump(UNDEFINED)
#undef NIVARA_DISPATCH
#undef NIVARA_NEXT_SEQUENTIAL
#undef NIVARA_CHECKS
#undef NIVARA_FETCH
#undef NIVARA_Trap
#undef NIVARA_Alu
#undef NIVARA_Step
#undef NIVARA_Branch
#undef NIVARA_Jump
      done :
      // After a faulting Step instruction r_[15] keeps its address; otherwise it takes the next PC.
      if (!fault_pending_) r_[15] = pc;
  cycles_ = cycles;
  instructions_ += count;
}
#pragma GCC pop_options

void Cpu::state(StateArchive& archive) {
  archive(r_, nz_, cv_, other_sp_, ipsr_, t_, primask_, npriv_, spsel_, psp_active_,
          event_register_);
  archive(cycles_, instructions_, hz_, picos_per_cycle_, time_base_, cycle_base_, latency_,
          accelerator_);
  archive(skip_bkpt_at_, at_address_, fault_pending_, svc_raised_, bkpt_hit_, sleeping_, sleep_wfe_,
          locked_up_, bkpt_pc_, bkpt_imm_, hardfault_entries_);
  archive(last_fault_.pc, last_fault_.cause, lockup_.pc, lockup_.cause, pending_fault_.pc,
          pending_fault_.cause, hardfault_cause_.pc, hardfault_cause_.cause);
  if (archive.loading()) {
    ws_ = wait_states_modelled_ ? latency_ : 0;
    fetch_size_ = 0;  // the next instruction finds its fetch region again
    stop_ = 0;
    forget_loops();  // back-off times refer to cycles of the run left behind
  }
}

void Cpu::execute(std::uint64_t stop) {
  stop_ = stop;
  generation_ = scheduler_.generation();
  if (ff_.enabled && ff_.holds == 0)
    execute_fast_forward<false>();
  else
    run_loop<false, false>();
}

// Fast-forward stays exact with breakpoints: a pass is recorded with every instruction's address
// checked, so a pass that reaches the head again has no breakpoint on any of its PCs, and the
// skipped passes repeat those PCs.
void Cpu::execute_to(std::uint64_t stop, std::uint32_t address) {
  stop_ = stop;
  break_address_ = address;
  generation_ = scheduler_.generation();
  if (ff_.enabled && ff_.holds == 0)
    execute_fast_forward<true>();
  else
    run_loop<true, false>();
}

// Alternates the watching loop with the plain one: the plain loop runs while fast-forward backs
// off, or after a skip, when less than a pass is left. Both leave at the same boundaries as a
// single plain run would (stop_ reached or zeroed, an address reached); the watch also leaves when
// the hook says so.
template <bool kCheckAddress>
void Cpu::execute_fast_forward() {
  ff_.slice_done = false;
  for (;;) {
    if (!ff_.slice_done && cycles_ >= ff_.watch_from) {
      if (ff_.watch_restart) {
        ff_.watch_restart = false;
        ff_.watch_start = instructions_;
      }
      run_loop<kCheckAddress, true>();
      if (ff_.recording) drop_pass();
    } else {
      const std::uint64_t limit = stop_;
      if (!ff_.slice_done && ff_.watch_from < limit) stop_ = ff_.watch_from;
      run_loop<kCheckAddress, false>();
      if (stop_ != 0) stop_ = limit;
    }
    if (stop_ == 0 || cycles_ >= stop_ || at_address_) return;
  }
}

bool Cpu::enter_fetch_region(std::uint32_t pc) {
  if (pc == sentinel_) {
    at_address_ = true;
    stop_ = 0;
    return false;
  }
  if (const auto offset = Bus::flash_offset(pc)) {
    fetch_base_ = pc - *offset;  // kFlashBase, or 0 in the alias
    fetch_size_ = Bus::kFlashSize;
    fetch_mem_ = flash_;
    fetch_breaks_ = flash_breaks_.data();
    return true;
  }
  if (pc - Bus::kSramBase < Bus::kSramSize) {
    fetch_base_ = Bus::kSramBase;
    fetch_size_ = Bus::kSramSize;
    fetch_mem_ = sram_;
    fetch_breaks_ = sram_breaks_.data();
    return true;
  }
  // ARMv6-M marks 0x40000000-0x5FFFFFFF and 0xA0000000-0xFFFFFFFF execute-never.
  const bool execute_never = (pc >= 0x4000'0000 && pc < 0x6000'0000) || pc >= 0xA000'0000;
  fault(std::string(execute_never ? "instruction fetch from execute-never address "
                                  : "instruction fetch from unmapped address ") +
        hex(pc));
  return false;
}

bool Cpu::fetch_beyond_end() {
  fault("instruction fetch beyond the end of memory at " + hex(r_[15] + 2));
  return false;
}

// ---- memory slow paths --------------------------------------------------------------------------

unsigned Cpu::read_slow(std::uint32_t address, unsigned size, std::uint32_t& value) {
  if (const auto offset = Bus::flash_offset(address)) {
    if (size == 4) {
      std::memcpy(&value, flash_ + *offset, 4);
    } else if (size == 2) {
      std::uint16_t half;
      std::memcpy(&half, flash_ + *offset, 2);
      value = half;
    } else {
      value = flash_[*offset];
    }
    return 1 + ws_;
  }
  if (address - kScsBase < kScsSize && !privileged()) [[unlikely]]
    return unprivileged_scs(address, size, "read");
  sync_time();
  if (!bus_.device_read(address, size, value)) {
    fault("bus error on " + std::to_string(size) + "-byte read of " + hex(address) + " (" +
          bus_.describe(address) + ")");
    return 0;
  }
  if (ff_.recording) note_device_access(address, size, false, value);
  return device_access_done();
}

unsigned Cpu::write_slow(std::uint32_t address, unsigned size, std::uint32_t value) {
  const std::uint32_t sram_offset = address - Bus::kSramBase;
  if (sram_offset < Bus::kSramSize) {  // only while fast-forward records a pass
    note_store(sram_offset, size);
    std::memcpy(sram_ + sram_offset, &value, size);
    return 1;
  }
  if (address - kScsBase < kScsSize && !privileged()) [[unlikely]]
    return unprivileged_scs(address, size, "write");
  sync_time();
  const bool written = Bus::flash_offset(address) ? bus_.write(address, size, value)  // ignored
                                                  : bus_.device_write(address, size, value);
  if (!written) {
    fault("bus error on " + std::to_string(size) + "-byte write of " + hex(address) + " (" +
          bus_.describe(address) + ")");
    return 0;
  }
  if (ff_.recording) note_device_access(address, size, true, value);
  return device_access_done();
}

// ARMv6-M B3.2: unprivileged accesses to the System Control Space fault.
unsigned Cpu::unprivileged_scs(std::uint32_t address, unsigned size, const char* what) {
  fault("unprivileged " + std::to_string(size) + "-byte " + what + " of " + hex(address) +
        " in the System Control Space");
  return 0;
}

unsigned Cpu::device_access_done() {
  if (scheduler_.generation() != generation_) {
    generation_ = scheduler_.generation();
    stop_ = 0;
  }
  return 1;
}

unsigned Cpu::unaligned(std::uint32_t address, unsigned size, const char* what) {
  fault("unaligned " + std::to_string(size) + "-byte " + what + " of " + hex(address));
  return 0;
}

// ---- events from the executors ------------------------------------------------------------------

void Cpu::fault(std::string cause) {
  if (fault_pending_) return;  // the first fault of an instruction is the one reported
  fault_pending_ = true;
  pending_fault_ = {r_[15], std::move(cause)};
  stop_ = 0;
}

void Cpu::undefined(std::uint32_t opcode) {
  char text[48];
  if (opcode > 0xFFFF)
    std::snprintf(text, sizeof text, "undefined instruction 0x%08x", opcode);
  else
    std::snprintf(text, sizeof text, "undefined instruction 0x%04x", opcode);
  fault(text);
}

void Cpu::svc(unsigned) {
  r_[15] += 2;
  svc_raised_ = true;
  exceptions_.set_pending(ExceptionState::kSvCall, true);
  stop_ = 0;
}

void Cpu::bkpt(unsigned imm) {
  if (r_[15] == skip_bkpt_at_) {
    skip_bkpt_at_ = 1;
    next(1);
    return;
  }
  bkpt_hit_ = true;
  bkpt_pc_ = r_[15];
  bkpt_imm_ = imm;
  stop_ = 0;
}

void Cpu::sleep(bool wfe) {
  next(2);
  if (wfe && event_register_) {
    event_register_ = false;
    return;
  }
  sleeping_ = true;
  sleep_wfe_ = wfe;
  stop_ = 0;
}

bool Cpu::asleep() {
  if (!sleeping_) return false;
  // WFI wakes for an exception that would preempt if PRIMASK were clear (B1.5.19); with
  // SEVONPEND, WFE wakes for any new pending interrupt.
  const unsigned n = exceptions_.highest_pending();
  bool wake = n != 0 && exceptions_.priority(n) < exceptions_.execution_priority(false);
  if (sleep_wfe_ && (event_register_ || (exceptions_.sev_on_pend() && n != 0))) {
    event_register_ = false;
    wake = true;
  }
  if (wake) sleeping_ = false;
  return sleeping_;
}

// ---- state --------------------------------------------------------------------------------------

void Cpu::bx_write_pc(std::uint32_t address, unsigned cycles) {
  if (ipsr_ != 0 && (address & kExcReturnMask) == kExcReturnMask) {
    exception_return(address, cycles);
    return;
  }
  blx_write_pc(address, cycles);
}

void Cpu::blx_write_pc(std::uint32_t address, unsigned cycles) {
  if (!(address & 1)) {
    t_ = false;  // the next instruction takes an INVSTATE fault
    stop_ = 0;
  }
  branch_write_pc(address, cycles);
}

void Cpu::set_reg(unsigned n, std::uint32_t value) {
  if (n == 13)
    write_sp(value);
  else if (n == 15)
    r_[15] = value & ~1u;
  else
    r_[n] = value;
}

void Cpu::set_xpsr(std::uint32_t value) {
  set_apsr(value);
  t_ = (value >> 24) & 1;
  ipsr_ = value & 0x3F;
  stop_ = 0;
}

void Cpu::set_primask(bool value) {
  primask_ = value;
  stop_ = 0;  // pending exceptions may now be taken
}

void Cpu::set_control(std::uint32_t value) {
  npriv_ = value & 1;
  spsel_ = value & 2;
  if (ipsr_ == 0) select_stack(spsel_);
}

void Cpu::select_stack(bool psp) {
  if (psp == psp_active_) return;
  std::swap(r_[13], other_sp_);
  psp_active_ = psp;
}

void Cpu::set_msp(std::uint32_t value) {
  (psp_active_ ? other_sp_ : r_[13]) = value & ~3u;
}

void Cpu::set_psp(std::uint32_t value) {
  (psp_active_ ? r_[13] : other_sp_) = value & ~3u;
}

// ---- time ---------------------------------------------------------------------------------------

void Cpu::set_hz(std::uint32_t hz) {
  if (hz == hz_) return;
  time_base_ = now();
  cycle_base_ = cycles_;
  hz_ = hz;
  picos_per_cycle_ = kPicosPerSecond % hz == 0 ? kPicosPerSecond / hz : 0;
  stop_ = 0;
}

std::uint64_t Cpu::cycle_at(Picos time) const {
  if (time == kNever) return std::numeric_limits<std::uint64_t>::max();
  if (time <= time_base_) return cycle_base_;
  if (picos_per_cycle_ != 0) {
    const std::uint64_t cycles = (time - time_base_ + picos_per_cycle_ - 1) / picos_per_cycle_;
    if (cycles < (std::uint64_t{1} << 40)) return cycle_base_ + cycles;
  }
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(time - time_base_) * hz_ + (kPicosPerSecond - 1);
  const unsigned __int128 cycles = scaled / kPicosPerSecond;
  if (cycles > std::numeric_limits<std::uint64_t>::max() - cycle_base_)
    return std::numeric_limits<std::uint64_t>::max();
  return cycle_base_ + static_cast<std::uint64_t>(cycles);
}

void Cpu::set_flash_latency(unsigned wait_states) {
  latency_ = wait_states;
  if (ws_ != (wait_states_modelled_ ? latency_ : 0)) accelerator_.reset();
  ws_ = wait_states_modelled_ ? latency_ : 0;
}

void Cpu::set_wait_states(bool modelled) {
  wait_states_modelled_ = modelled;
  if (ws_ != (modelled ? latency_ : 0)) accelerator_.reset();
  ws_ = modelled ? latency_ : 0;
}

namespace {

// The halfword flag of `address` in the flash or SRAM map, or null outside both.
template <typename Map>
auto* break_slot(Map& flash, Map& sram, std::uint32_t address) {
  using Slot = decltype(&flash[0]);
  std::uint32_t offset = address - Bus::kFlashBase;
  if (offset < Bus::kFlashSize || (offset = address) < Bus::kFlashSize) return &flash[offset >> 1];
  offset = address - Bus::kSramBase;
  if (offset < Bus::kSramSize) return &sram[offset >> 1];
  return Slot{nullptr};
}

}  // namespace

void Cpu::set_breakpoint(std::uint32_t address, bool on) {
  std::uint8_t* slot = break_slot(flash_breaks_, sram_breaks_, address);
  if (!slot || bool(*slot) == on) return;
  *slot = on;
  breakpoint_count_ += on ? 1 : -1;
}

bool Cpu::breakpoint_at(std::uint32_t address) const {
  const std::uint8_t* slot = break_slot(flash_breaks_, sram_breaks_, address);
  return slot && *slot;
}

std::string Cpu::disassemble_at(std::uint32_t address) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  if (!bus_.peek(address & ~1u, 2, first)) return "(unreadable)";
  if (is_thumb32_prefix(static_cast<std::uint16_t>(first)))
    bus_.peek((address & ~1u) + 2, 2, second);
  return disassemble(address, static_cast<std::uint16_t>(first),
                     static_cast<std::uint16_t>(second));
}

}  // namespace sim
