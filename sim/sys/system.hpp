// The Cortex-M0+ system of the STM32G070: core, bus with flash and SRAM, NVIC, SCB, SysTick, the
// clock and the event queue. This is the API tests and tools drive; sim::Board (sim/board) adds the
// STM32 peripherals and the board parts on top of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus/bus.hpp"
#include "sim/bus/diagnostics.hpp"
#include "sim/bus/reset_request.hpp"
#include "sim/cpu/fast_forward.hpp"
#include "sim/elf/elf.hpp"
#include "sim/sys/irq.hpp"
#include "sim/time/clocks.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

class Cpu;
class ExceptionState;
class StateArchive;

// The whole machine at one instruction boundary: core, SRAM, every device and board part, the
// event queue and the clock, with the state bytes compressed. It can only be restored into the
// system that took it (the queued events act on that system's models). Flash is not included.
struct Snapshot {
  Picos time = 0;                   // now() when taken
  std::uint64_t instructions = 0;   // instructions() when taken
  std::vector<std::uint8_t> state;  // compressed
  std::size_t state_size = 0;       // uncompressed
  Scheduler::Saved events;
  std::size_t memory() const;  // bytes held, for memory budgets
};

enum class StopKind {
  kTimeLimit,     // run_for / the time limit of run_until, run_to, call
  kCycleLimit,    // run_cycles
  kStep,          // step() executed one instruction
  kBreakpoint,    // BKPT executed (pc = its address, detail = its immediate)
  kLockup,        // HardFault could not be taken; pc and detail give the cause
  kAddress,       // run_to reached its address
  kPredicate,     // run_until's predicate became true
  kReturned,      // call() reached its return sentinel
  kFault,         // a fault inside call() (pc and detail give the faulting instruction and cause)
  kRequested,     // an event action called request_stop()
  kClockStopped,  // the firmware set a clock the chip cannot run (detail says what it wrote)
  kDebugBreak,    // a debugger breakpoint: the instruction at pc is about to run
  kWatchpoint,    // a watched data access (address = the watch's start), pc after the instruction
  kStoreGuard,    // the store guard asked to stop (detail gives why), pc after the instruction
};

// The HardFault entries of a run: how many, and the first one's time, faulting instruction and
// cause (the fault, the instruction's address and its disassembly).
struct HardFaultEntries {
  std::uint64_t count = 0;
  Picos first_time = 0;
  std::uint32_t first_pc = 0;
  std::string first_cause;
};

// The system resets the chip made itself (a watchdog, SYSRESETREQ) since the last reset from
// outside: how many, and the last one's time and cause.
struct ChipResets {
  std::uint64_t count = 0;
  Picos last_time = 0;
  ResetCause last_cause = ResetCause::kPowerOn;
};

// What a debugger watch looks for, as GDB's Z2 (write), Z3 (read) and Z4 (either).
enum class WatchKind { kWrite, kRead, kAccess };

struct StopReason {
  StopKind kind = StopKind::kTimeLimit;
  std::uint32_t pc = 0;
  std::string detail;
  std::uint32_t address = 0;            // kWatchpoint: the watch's start address
  WatchKind watch = WatchKind::kWrite;  // kWatchpoint: the kind of the watch that was hit
  std::string describe() const;         // one line for people, e.g. "lockup at 0x08000132: ..."
};

// A debugger's access where nothing answers: outside the chip's map, or past the end of flash or
// SRAM.
class UnmappedAccess : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// Core register numbers for reg()/set_reg(): 0-12, 13 SP (the active one), 14 LR, 15 PC.
enum CoreReg : unsigned { kSP = 13, kLR = 14, kPC = 15 };

class System {
 public:
  System();
  virtual ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  Scheduler& scheduler();
  Clocks& clocks();
  Diagnostics& diagnostics();
  Bus& bus();
  IrqSink& irqs();
  Cpu& cpu();
  ExceptionState& exceptions();
  // Where devices ask for a system reset (a watchdog, SYSRESETREQ): see reset_request.hpp.
  ResetRequest& reset_request();

  // Copies the image's segments into flash and SRAM (SRAM contents outside them are kept) and
  // keeps its symbols. Does not reset.
  void load(const ElfImage& image);
  void load_elf(const std::string& path);  // load(load_elf_file(path))
  const ElfImage& image() const;

  // Reset from outside the chip (power-on, a debugger's reset): devices back to reset values,
  // core takes SP and PC from the vector table, and what a subclass records starts again.
  virtual void reset();
  // The resets the chip made itself, performed after the instruction that asked: the same reset
  // of the chip, with its cause latched in RCC_CSR; the run goes on and each cause is reported
  // once through diagnostics().
  const ChipResets& chip_resets() const;

  // ---- history: what time travel needs from the run loop
  // A record of the machine's past that the run keeps up to date: it offers the history a
  // boundary at the instants the history asks for (to take snapshots, or to apply recorded
  // inputs again), and tells it of every input from outside a run.
  class History {
   public:
    virtual ~History() = default;
    // The next instant at which the run must stop at a boundary for the history (kNever: none).
    virtual Picos next_boundary() = 0;
    // The run is at a boundary at or after next_boundary(): between instructions, with the
    // events due by now run. The history may apply inputs and take a snapshot; it must move
    // next_boundary() past now.
    virtual void boundary() = 0;
    // An input from outside a run changed the machine at now(); `repeat` does the same again.
    // An empty `repeat` means it cannot be repeated (flash was written): what came before is
    // lost to re-execution.
    virtual void input(const std::function<void()>& repeat) = 0;
  };
  // At most one; nullptr to remove. The history must outlive its use here.
  void set_history(History* history);
  // Applies an input from outside the machine now: a key, a debugger's write, a monitor command,
  // a button of the page. Outside a run the history hears of it, so re-execution from a snapshot
  // applies it again at the same instant; inside a run (an event's action) it is part of the run.
  // `apply` is kept to be repeated, so it must not refer to the caller's locals.
  void external(const std::function<void()>& apply);
  bool running() const;
  // The past was changed by an input while re-executing it: what follows is new, and listeners
  // must hear it even where the abandoned run had already told them as much.
  virtual void new_timeline() {}

  // Saves the machine now; restore() puts it back exactly, so running on from a restored
  // snapshot repeats what followed it (given the same inputs).
  Snapshot snapshot();
  void restore(const Snapshot& snapshot);
  // How many restores there have been: what a tool caches about the machine is stale after one.
  std::uint64_t restores() const;

  StopReason step();
  // One step as a debugger sees it: when an exception is taken at this boundary the step ends at
  // the first instruction of its handler (nothing of the handler runs); otherwise as step().
  StopReason debug_step();
  StopReason run_for(Picos duration);
  StopReason run_cycles(std::uint64_t cycles);
  // `done` is checked after every instruction and every event.
  StopReason run_until(const std::function<bool()>& done, Picos limit);
  StopReason run_to(std::uint32_t address, Picos limit);
  // Ends the current run (kRequested) once the events due now have run; for event actions and
  // listeners that decide a run is over at an exact simulated time. Outside a run it ends the next
  // one before its first instruction.
  void request_stop();

  // Calls a function of the image from thread mode with up to four arguments in R0-R3, returning
  // to a sentinel address; returns R0. Throws std::runtime_error if it faults, locks up or does not
  // return within `limit`. The caller's registers and stack pointer are restored afterwards.
  std::uint32_t call(std::uint32_t address, std::span<const std::uint32_t> args,
                     Picos limit = picos_from_s(1));
  std::uint32_t call(std::string_view function, std::span<const std::uint32_t> args = {},
                     Picos limit = picos_from_s(1));

  // Symbols of the loaded image; address_of throws std::out_of_range if the name is unknown.
  std::optional<Symbol> symbol(std::string_view name) const;
  std::uint32_t address_of(std::string_view name) const;

  // Debugger view of memory (no cycles, no faults raised in the core; throws UnmappedAccess where
  // nothing answers). Accesses of 2 and 4 bytes must be aligned. A read changes nothing where
  // the device can say what a read would return (peek()); elsewhere, and for every write, the
  // access is an input from outside (external()).
  std::uint32_t read32(std::uint32_t address);
  std::uint16_t read16(std::uint32_t address);
  std::uint8_t read8(std::uint32_t address);
  void write32(std::uint32_t address, std::uint32_t value);
  void write16(std::uint32_t address, std::uint16_t value);
  void write8(std::uint32_t address, std::uint8_t value);
  void read_bytes(std::uint32_t address, std::span<std::uint8_t> out);
  void write_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // A look at memory that changes nothing, as a debug probe reads (Device::peek): flash, SRAM and
  // the device registers that can say; nothing where only a real read can tell (it would change
  // the chip) or nothing answers.
  std::optional<std::uint32_t> peek(std::uint32_t address, unsigned size);

  // Core state.
  std::uint32_t reg(unsigned n) const;
  void set_reg(unsigned n, std::uint32_t value);
  std::uint32_t xpsr() const;
  std::uint32_t primask() const;
  std::uint32_t control() const;
  std::uint32_t msp() const;
  std::uint32_t psp() const;

  // Debugger breakpoints and watches, honoured by every run. A breakpoint stops a run before the
  // instruction at its address executes, however the PC got there (branch, exception entry or
  // return); a run that starts on one first executes that instruction. A watch stops the run after
  // the instruction whose data access overlaps [address, address + length). There is no limit on
  // how many are set.
  void set_breakpoint(std::uint32_t address, bool on);
  bool breakpoint_at(std::uint32_t address) const;
  void add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);
  bool remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);
  void clear_debug_points();
  // True while a breakpoint or a watch is set. Fast-forward stays on: a pass is proved with every
  // instruction and access checked against them, and a hit ends it.
  bool debug_points_active() const;

  // A check of the core's stores into its windows, exception stacking included, called before
  // each such store with the address and size; returning true ends the run after the
  // instruction with kStoreGuard and `why` as detail. One guard at a time; empty to remove.
  using StoreGuard = std::function<bool(std::uint32_t address, unsigned size, std::string& why)>;
  struct StoreGuardWindows {
    std::uint32_t low = 0, span = 0;    // [low, low + span)
    std::optional<std::uint32_t> word;  // one word more
    // Stores below the bound, at most `margin` bytes below the lower of it and the stack pointer
    // at the store (Cpu::set_stack_window); bound 0: none.
    std::uint32_t stack_bound = 0, stack_margin = 0;
  };
  void set_store_guard(StoreGuard guard, const StoreGuardWindows& windows);
  // Moves the guarded windows; the guard itself may call this.
  void set_store_guard_windows(const StoreGuardWindows& windows);

  // Instruction trace: when set, every instruction is reported before it executes with its
  // address and disassembly (the run then proceeds one instruction at a time). Empty to stop.
  using TraceListener = std::function<void(std::uint32_t pc, const std::string& text)>;
  void set_instruction_trace(TraceListener listener);

  // HardFaults taken since reset. The first is also reported once through diagnostics(): a
  // handler that catches it and spins would otherwise hide the fault.
  const HardFaultEntries& hardfaults() const;

  // Fast-forward of steady loops (sim/cpu/fast_forward.hpp), on unless switched off. It is exact:
  // a run gives the same cycles, instructions, pin changes, serial bytes and memory either way.
  // Runs that look at every instruction (step, run_until, an instruction trace) never skip;
  // breakpoints, watches and run_to's address are checked on every instruction of a pass being
  // proved, so a skip never passes one.
  void set_fast_forward(bool enabled);
  bool fast_forward() const;
  FastForwardStats fast_forward_stats() const;
  // The hook for anything that must see every instruction or access happen while it is active
  // (breakpoints or watchpoints checked in the core, listeners): hold once when it starts, release
  // once when it ends; nothing is skipped while any hold is on. Inputs changed between runs need
  // nothing: a proof never spans two runs.
  void hold_fast_forward();
  void release_fast_forward();

  Picos now() const;
  std::uint64_t cycles() const;        // core cycles since the last reset from outside
  std::uint64_t instructions() const;  // instructions executed since construction

  // The return address call() uses; fetching from it ends the call.
  static constexpr std::uint32_t kCallSentinel = 0xDEAD'BEE0;

 protected:
  // Tells the history of an input from outside a run (see History::input).
  void note_input(const std::function<void()>& repeat);
  std::uint32_t debug_read(std::uint32_t address, unsigned size);
  void debug_write(std::uint32_t address, unsigned size, std::uint32_t value);
  // Saves or restores every part of the machine; a subclass adds its parts after these.
  virtual void state(StateArchive& archive);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
