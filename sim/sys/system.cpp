// The system: wires core, bus, exception state, NVIC, SCB, SysTick, clocks and the event queue,
// and runs the core between events.
//
// Run loop: at each boundary the events due by the core's time run (each at its own time), then
// the limits and the stop conditions are checked, pending exceptions are taken, and the core runs
// straight up to the cycle of the next event or limit. A sleeping core skips to that cycle.
#include "sim/sys/system.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <lz4.h>

#include "sim/cpu/cpu.hpp"
#include "sim/cpu/exception_state.hpp"
#include "sim/io/time_text.hpp"
#include "sim/sys/nvic.hpp"
#include "sim/sys/scb.hpp"
#include "sim/sys/systick.hpp"
#include "sim/util/hex.hpp"
#include "sim/util/state_archive.hpp"

namespace sim {
namespace {

constexpr std::uint64_t kNoCycleLimit = std::numeric_limits<std::uint64_t>::max();

struct Limits {
  Picos time = kNever;
  std::uint64_t cycles = kNoCycleLimit;
  const std::function<bool()>* predicate = nullptr;
  bool has_address = false;
  std::uint32_t address = 0;
  bool single_step = false;
  bool entry_is_step = false;  // an exception entry ends the step at the handler
};

// Where the core stood when run() began: a step or a run to an address first leaves it.
struct RunStart {
  std::uint64_t instructions;
  std::uint32_t pc;
};

}  // namespace

std::string StopReason::describe() const {
  const std::string at = hex(pc);
  const std::string suffix = detail.empty() ? "" : ": " + detail;
  switch (kind) {
    case StopKind::kTimeLimit:
      return "time limit reached at " + at + suffix;
    case StopKind::kCycleLimit:
      return "cycle limit reached at " + at + suffix;
    case StopKind::kStep:
      return "stepped to " + at + suffix;
    case StopKind::kBreakpoint:
      return "breakpoint at " + at + suffix;
    case StopKind::kLockup:
      return "lockup at " + at + suffix;
    case StopKind::kAddress:
      return "reached " + at + suffix;
    case StopKind::kPredicate:
      return "condition met at " + at + suffix;
    case StopKind::kReturned:
      return "returned to the caller" + suffix;
    case StopKind::kFault:
      return "fault at " + at + suffix;
    case StopKind::kDebugBreak:
      return "debugger breakpoint at " + at + suffix;
    case StopKind::kWatchpoint:
      return "watchpoint on " + hex(address) + " hit at " + at + suffix;
    case StopKind::kStoreGuard:
      return "store guard stop at " + at + suffix;
    case StopKind::kRequested:
      return "stop requested at " + at + suffix;
    case StopKind::kClockStopped:
      return "clock stopped at " + at + suffix;
  }
  return "stopped at " + at;
}

struct System::Impl {
  Impl()
      : bus(diagnostics),
        cpu(bus, exceptions, scheduler),
        nvic(exceptions, diagnostics),
        scb(exceptions, cpu, resets, diagnostics),
        systick(scheduler, clocks, exceptions, diagnostics) {
    bus.map(SysTick::kBase, SysTick::kSize, systick);
    bus.map(Nvic::kBase, Nvic::kSize, nvic);
    bus.map(Scb::kBase, Scb::kSize, scb);
    exceptions.on_change([this] { cpu.attention(); });
    resets.on_request([this](ResetCause cause) {
      if (!reset_pending) pending_cause = cause;
      reset_pending = true;
      cpu.attention();
    });
    clocks.on_stop([this](const std::string&) { cpu.attention(); });
    clocks.on_change([this](const ClockState& state) {
      cpu.set_hz(state.hclk_hz);
      cpu.set_flash_latency(state.flash_latency);
      cpu.set_flash_accelerator(state.flash_cache, state.flash_prefetch);
    });
    cpu.set_hz(clocks.state().hclk_hz);
    cpu.set_flash_latency(clocks.state().flash_latency);
    cpu.set_flash_accelerator(clocks.state().flash_cache, clocks.state().flash_prefetch);
    cpu.set_access_listener(
        [this](std::uint32_t address, unsigned size, bool store) { access(address, size, store); });
  }

  struct Watchpoint {
    WatchKind kind;
    std::uint32_t address, length;
  };

  void access(std::uint32_t address, unsigned size, bool store) {
    if (store && guard && guarded(address)) {
      std::string why;
      if (guard(address, size, why) && !guard_stop) {
        guard_stop = why;
        cpu.attention();
      }
    }
    if (watch_stop) return;
    for (const Watchpoint& w : watchpoints) {
      const bool kind_matches =
          w.kind == WatchKind::kAccess || (w.kind == WatchKind::kWrite) == store;
      if (kind_matches && address < w.address + w.length && w.address < address + size) {
        watch_stop = w;
        cpu.attention();
        return;
      }
    }
  }

  bool guarded(std::uint32_t address) const {
    const System::StoreGuardWindows& g = guard_windows;
    return address - g.low < g.span || (g.word && address - *g.word < 4) ||
           (address < g.stack_bound &&
            address + g.stack_margin >= std::min(cpu.sp(), g.stack_bound));
  }

  // The core's windows: the smallest ranges holding every watch (and the guard's range and word
  // for stores), and the guard's stack window.
  void update_windows() {
    std::uint64_t load_low = ~0ull, load_high = 0, store_low = ~0ull, store_high = 0;
    for (const Watchpoint& w : watchpoints) {
      const std::uint64_t high = std::uint64_t{w.address} + w.length;
      // A 4-byte access starting up to 3 bytes before the watch overlaps it.
      const std::uint64_t low = w.address >= 3 ? w.address - 3 : 0;
      if (w.kind != WatchKind::kWrite)
        load_low = std::min(load_low, low), load_high = std::max(load_high, high);
      if (w.kind != WatchKind::kRead)
        store_low = std::min(store_low, low), store_high = std::max(store_high, high);
    }
    if (guard && guard_windows.span != 0) {
      store_low = std::min<std::uint64_t>(store_low, guard_windows.low);
      store_high = std::max<std::uint64_t>(store_high,
                                           std::uint64_t{guard_windows.low} + guard_windows.span);
    }
    if (guard && guard_windows.word) {
      store_low = std::min<std::uint64_t>(store_low, *guard_windows.word);
      store_high = std::max<std::uint64_t>(store_high, std::uint64_t{*guard_windows.word} + 4);
    }
    cpu.set_stack_window(guard ? guard_windows.stack_bound : 0, guard_windows.stack_margin);
    const auto span = [](std::uint64_t low, std::uint64_t high) {
      return high > low ? std::uint32_t(std::min<std::uint64_t>(high - low, 0xFFFF'FFFF)) : 0u;
    };
    cpu.set_load_window(std::uint32_t(load_low), span(load_low, load_high));
    cpu.set_store_window(std::uint32_t(store_low), span(store_low, store_high));
    // Fast-forward may stay on: a watch hit asks the core to stop, which ends the pass being
    // proved, so a pass that proves itself touched no watch, and neither do its repeats. The
    // store guard lets skipped passes go too: they repeat stores it has already checked.
  }

  // Runs every event due by the core's time, each with the clock at its own time.
  void service_events() {
    const Picos now = cpu.now();
    for (Picos due = scheduler.next_due(); due <= now; due = scheduler.next_due()) {
      scheduler.advance_to(due);
      scheduler.run_due();
    }
    scheduler.advance_to(now);
  }

  StopReason fault_stop() const {
    const FaultRecord& f = cpu.last_fault();
    return {StopKind::kFault, f.pc, f.cause + disassembly_suffix(f.pc)};
  }
  // HardFault has just been entered (service_exceptions takes every exception, so the check
  // right after it sees each entry).
  void note_hardfault() {
    const bool first = hardfaults.count == 0;
    hardfaults.count = cpu.hardfault_entries();
    if (!first) return;
    const FaultRecord& f = cpu.last_fault();
    hardfaults.first_time = cpu.now();
    hardfaults.first_pc = f.pc;
    hardfaults.first_cause = fault_text(f);
    diagnostics.report_once("HardFault", "HardFault taken at " + seconds_text(cpu.now()) + ": " +
                                             hardfaults.first_cause +
                                             " (the first; later ones are counted in the summary)");
  }
  StopReason lockup_stop() const {
    const FaultRecord& f = cpu.lockup();
    // The stop line says "lockup at PC" already: the cause follows without the address again.
    std::string detail = f.cause + disassembly_suffix(f.pc);
    const FaultRecord& first = cpu.hardfault_cause();
    if (!first.cause.empty() && (first.pc != f.pc || first.cause != f.cause))
      detail += "; after " + (first.pc == f.pc ? first.cause : fault_text(first));
    return {StopKind::kLockup, f.pc, detail};
  }
  std::string disassembly(std::uint32_t address) const {
    return const_cast<Cpu&>(cpu).disassemble_at(address);
  }
  // " (the instruction)" at `address`, or nothing where no instruction can be read (a fetch from
  // an unmapped address).
  std::string disassembly_suffix(std::uint32_t address) const {
    std::uint32_t ignored = 0;
    if (!bus.peek(address & ~1u, 2, ignored)) return "";
    return " (" + disassembly(address) + ")";
  }
  // A fault's cause with where it happened, the address left out when the cause names it.
  std::string fault_text(const FaultRecord& f) const {
    const bool named = f.cause.find(hex(f.pc)) != std::string::npos;
    return f.cause + (named ? "" : " at " + hex(f.pc)) + disassembly_suffix(f.pc);
  }

  // The chip resets itself: the devices and the core as at power-on, with `cause` for RCC_CSR.
  void reset_chip(ResetCause cause) {
    reset_pending = false;
    resets.set_cause(cause);
    clocks.reset();
    hardfaults = {};
    exceptions.reset();
    bus.reset_devices();
    cpu.reset();
    // cycles() counts from the reset from outside: the chip's own resets are part of the run.
    if (cause == ResetCause::kPowerOn) {
      cycles_at_reset = cpu.cycles();
      return;
    }
    ++chip_resets.count;
    chip_resets.last_time = cpu.now();
    chip_resets.last_cause = cause;
    diagnostics.report_once(std::string("reset: ") + reset_cause_name(cause),
                            "system reset by " + std::string(reset_cause_name(cause)) + " at " +
                                seconds_text(cpu.now()) +
                                ": registers back to reset values, SRAM kept, the run goes on "
                                "(the first; later ones are counted in the summary)");
  }

  StopReason run(const Limits& limits);
  StopReason access_stop();  // with watch_stop or guard_stop set
  std::optional<StopReason> stop_before_instruction(const Limits& limits, const RunStart& start);
  std::optional<StopReason> take_exceptions(const Limits& limits);
  std::uint64_t next_stop_cycle(const Limits& limits);
  void execute_until(std::uint64_t stop, const Limits& limits, const RunStart& start);
  std::optional<StopReason> stop_after_execute(const Limits& limits, const RunStart& start);

  Scheduler scheduler;
  Clocks clocks;
  Diagnostics diagnostics;
  Bus bus;
  ExceptionState exceptions;
  Cpu cpu;
  Nvic nvic;
  ResetRequest resets;
  Scb scb;
  SysTick systick;
  ElfImage image;
  System::TraceListener trace;
  std::vector<Watchpoint> watchpoints;
  std::optional<Watchpoint> watch_stop;
  System::StoreGuard guard;
  System::StoreGuardWindows guard_windows;
  std::optional<std::string> guard_stop;
  bool reset_pending = false;
  ResetCause pending_cause = ResetCause::kPowerOn;
  ChipResets chip_resets;
  HardFaultEntries hardfaults;
  bool stop_requested = false;
  std::uint64_t cycles_at_reset = 0;
  System::History* history = nullptr;
  std::uint64_t restores = 0;
  bool running = false;
  bool in_external = false;
};

StopReason System::Impl::run(const Limits& limits) {
  running = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{running};
  // A BKPT stays where it is, as on a core a probe halted there: running on runs it again.
  if (cpu.breakpoint_hit()) cpu.clear_breakpoint();
  const RunStart start{cpu.instructions(), cpu.pc()};
  watch_stop.reset();
  guard_stop.reset();
  for (;;) {
    if (watch_stop || guard_stop) return access_stop();
    service_events();
    if (reset_pending) reset_chip(pending_cause);
    // Where a stop would fall (after the events and a reset), so inputs the history applies
    // again land where the debugger applied them, and a restored snapshot runs on the same way.
    if (history && cpu.now() >= history->next_boundary()) {
      history->boundary();
      continue;
    }
    if (auto stop = stop_before_instruction(limits, start)) return *stop;
    if (auto stop = take_exceptions(limits)) return *stop;
    const std::uint64_t stop_cycle = next_stop_cycle(limits);
    if (cpu.asleep()) {
      if (stop_cycle == kNoCycleLimit)
        return {StopKind::kTimeLimit, cpu.pc(), "asleep with no event due"};
      cpu.idle_until(stop_cycle);
      if (limits.single_step) return {StopKind::kStep, cpu.pc(), "asleep"};
      continue;
    }
    execute_until(stop_cycle, limits, start);
    if (auto stop = stop_after_execute(limits, start)) return *stop;
  }
}

// A watchpoint or the store guard, hit by the last instruction run.
StopReason System::Impl::access_stop() {
  if (watch_stop) {
    StopReason stop{StopKind::kWatchpoint, cpu.pc(), {}};
    stop.address = watch_stop->address;
    stop.watch = watch_stop->kind;
    watch_stop.reset();
    return stop;
  }
  StopReason stop{StopKind::kStoreGuard, cpu.pc(), *guard_stop};
  guard_stop.reset();
  return stop;
}

// The stops due before the next instruction: a stopped core or clock, a request, the limits.
std::optional<StopReason> System::Impl::stop_before_instruction(const Limits& limits,
                                                                const RunStart& start) {
  if (cpu.locked_up()) return lockup_stop();
  if (!clocks.stopped().empty())
    return StopReason{StopKind::kClockStopped, cpu.pc(), clocks.stopped()};
  if (stop_requested) {
    stop_requested = false;
    return StopReason{StopKind::kRequested, cpu.pc(), {}};
  }
  if (cpu.now() >= limits.time) return StopReason{StopKind::kTimeLimit, cpu.pc(), {}};
  if (cpu.cycles() >= limits.cycles) return StopReason{StopKind::kCycleLimit, cpu.pc(), {}};
  if (limits.predicate && (*limits.predicate)()) {
    return StopReason{StopKind::kPredicate, cpu.pc(), {}};
  }
  // The debugger's step of a faulting instruction goes on into the exception entry, as a
  // probe's step of a core does: it ends on the handler's first instruction.
  if (limits.single_step && cpu.instructions() != start.instructions &&
      !(limits.entry_is_step && cpu.fault_pending())) {
    return StopReason{StopKind::kStep, cpu.pc(), {}};
  }
  return std::nullopt;
}

// Takes a pending exception, if any; an entry may end a step, a fault may end the run.
std::optional<StopReason> System::Impl::take_exceptions(const Limits& limits) {
  const std::uint32_t ipsr_before = cpu.ipsr(), pc_before = cpu.pc();
  switch (cpu.service_exceptions()) {
    case Cpu::Service::kRun:
      if (cpu.hardfault_entries() != hardfaults.count) note_hardfault();
      if (limits.entry_is_step && (cpu.ipsr() != ipsr_before || cpu.pc() != pc_before))
        return StopReason{StopKind::kStep, cpu.pc(), "exception entry"};
      return std::nullopt;
    case Cpu::Service::kLockup:
      return lockup_stop();
    case Cpu::Service::kFaultStop:
      return fault_stop();
  }
  return std::nullopt;
}

// The cycle the core may run or sleep to: the next event, a limit, the next history boundary.
std::uint64_t System::Impl::next_stop_cycle(const Limits& limits) {
  std::uint64_t stop =
      std::min({cpu.cycle_at(scheduler.next_due()), cpu.cycle_at(limits.time), limits.cycles});
  if (history) stop = std::min(stop, cpu.cycle_at(history->next_boundary()));
  return stop;
}

// Runs the core towards `stop`: one instruction at a time when each must be looked at, and off
// the address or breakpoint it started on before running to one.
void System::Impl::execute_until(std::uint64_t stop, const Limits& limits, const RunStart& start) {
  if (limits.predicate || limits.single_step || trace) stop = cpu.cycles() + 1;
  if (trace) trace(cpu.pc(), disassembly(cpu.pc()));
  const std::uint32_t pc = cpu.pc();
  if (!limits.has_address && !cpu.has_breakpoints())
    cpu.execute(stop);
  else if (cpu.instructions() == start.instructions && pc == start.pc &&
           ((limits.has_address && pc == limits.address) || cpu.breakpoint_at(pc)))
    cpu.execute(cpu.cycles() + 1);  // leave the address first
  else
    cpu.execute_to(stop, limits.has_address ? limits.address : 1);
}

// The stops the instructions just run ended on: an address reached, a breakpoint.
// A breakpoint the core arrived at just as it reached its cycle limit counts too: the limit (a
// slice's end, a boundary of the history that applies an input there) must not let the next run
// start on it and execute it. A step stops as a step.
std::optional<StopReason> System::Impl::stop_after_execute(const Limits& limits,
                                                           const RunStart& start) {
  if (!cpu.at_address() && cpu.has_breakpoints() && !limits.single_step &&
      cpu.instructions() != start.instructions && cpu.breakpoint_at(cpu.pc()))
    return StopReason{StopKind::kDebugBreak, cpu.pc(), {}};
  if (cpu.at_address()) {
    cpu.clear_at_address();
    if (cpu.pc() == System::kCallSentinel) return StopReason{StopKind::kReturned, cpu.pc(), {}};
    if (limits.has_address && cpu.pc() == limits.address)
      return StopReason{StopKind::kAddress, cpu.pc(), {}};
    return StopReason{StopKind::kDebugBreak, cpu.pc(), {}};
  }
  if (cpu.breakpoint_hit())
    return StopReason{StopKind::kBreakpoint, cpu.breakpoint_pc(),
                      "bkpt #" + std::to_string(cpu.breakpoint_imm())};
  return std::nullopt;
}

System::System() : impl_(std::make_unique<Impl>()) {}
System::~System() = default;

Scheduler& System::scheduler() {
  return impl_->scheduler;
}
Clocks& System::clocks() {
  return impl_->clocks;
}
Diagnostics& System::diagnostics() {
  return impl_->diagnostics;
}
Bus& System::bus() {
  return impl_->bus;
}
IrqSink& System::irqs() {
  return impl_->nvic;
}
Cpu& System::cpu() {
  return impl_->cpu;
}
ExceptionState& System::exceptions() {
  return impl_->exceptions;
}

void System::load(const ElfImage& image) {
  note_input({});  // new flash contents: the past cannot be run again
  auto flash = impl_->bus.flash();
  auto sram = impl_->bus.sram();
  for (const auto& segment : image.segments) {
    std::span<std::uint8_t> target;
    std::uint32_t offset = 0;
    if (const auto flash_offset = Bus::flash_offset(segment.paddr)) {
      target = flash;
      offset = *flash_offset;
    } else if (segment.paddr - Bus::kSramBase < Bus::kSramSize) {
      target = sram;
      offset = segment.paddr - Bus::kSramBase;
    } else {
      throw LoadError(image.path + ": segment at " + hex(segment.paddr) +
                      " outside flash and SRAM");
    }
    const std::uint32_t size =
        std::max<std::uint32_t>(segment.memsz, static_cast<std::uint32_t>(segment.bytes.size()));
    if (offset + std::uint64_t{size} > target.size())
      throw LoadError(image.path + ": segment at " + hex(segment.paddr) + " does not fit");
    std::fill_n(target.begin() + offset, size, std::uint8_t{0});
    std::copy(segment.bytes.begin(), segment.bytes.end(), target.begin() + offset);
  }
  impl_->image = image;
}

void System::load_elf(const std::string& path) {
  load(load_elf_file(path));
}

const ElfImage& System::image() const {
  return impl_->image;
}

void System::reset() {
  impl_->chip_resets = {};
  impl_->reset_chip(ResetCause::kPowerOn);
}

const ChipResets& System::chip_resets() const {
  return impl_->chip_resets;
}

ResetRequest& System::reset_request() {
  return impl_->resets;
}

std::size_t Snapshot::memory() const {
  std::size_t bytes = sizeof *this + state.capacity();
  for (const auto& pending : events.pending) bytes += sizeof pending;
  return bytes;
}

void System::state(StateArchive& archive) {
  impl_->cpu.state(archive);
  impl_->exceptions.state(archive);
  impl_->clocks.state(archive);
  impl_->bus.state(archive);
  archive(impl_->reset_pending, impl_->pending_cause, impl_->cycles_at_reset);
  ChipResets& r = impl_->chip_resets;
  archive(r.count, r.last_time, r.last_cause);
  HardFaultEntries& h = impl_->hardfaults;
  archive(h.count, h.first_time, h.first_pc, h.first_cause);
}

Snapshot System::snapshot() {
  StateArchive archive;
  state(archive);
  const auto& raw = archive.bytes();
  Snapshot snap;
  snap.time = now();
  snap.instructions = instructions();
  snap.state_size = raw.size();
  snap.state.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
  const int packed = LZ4_compress_default(
      reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(snap.state.data()),
      static_cast<int>(raw.size()), static_cast<int>(snap.state.size()));
  if (packed <= 0) throw std::runtime_error("snapshot: compression failed");
  snap.state.resize(static_cast<std::size_t>(packed));
  snap.state.shrink_to_fit();
  snap.events = impl_->scheduler.save();
  return snap;
}

void System::restore(const Snapshot& snap) {
  std::vector<std::uint8_t> raw(snap.state_size);
  const int unpacked = LZ4_decompress_safe(
      reinterpret_cast<const char*>(snap.state.data()), reinterpret_cast<char*>(raw.data()),
      static_cast<int>(snap.state.size()), static_cast<int>(raw.size()));
  if (unpacked < 0 || static_cast<std::size_t>(unpacked) != raw.size())
    throw std::runtime_error("restore: snapshot is damaged");
  StateArchive archive(raw);
  state(archive);
  if (!archive.exhausted()) throw std::runtime_error("restore: snapshot does not fit this system");
  impl_->scheduler.restore(snap.events);
  ++impl_->restores;
  // A guard narrows its windows to what it knows of the machine; after the jump it looks at all
  // of SRAM until it has caught up.
  if (impl_->guard) {
    StoreGuardWindows all = impl_->guard_windows;
    all.low = Bus::kSramBase;
    all.span = Bus::kSramSize;
    set_store_guard_windows(all);
  }
}

void System::set_history(History* history) {
  impl_->history = history;
}

// Between runs with a history, an input lands where a run boundary would apply it again: after
// every event due by now, and before the events it schedules for now are run.
// An input made of inputs (a key that presses and schedules the release) is recorded once, whole.
void System::external(const std::function<void()>& apply) {
  if (impl_->running || impl_->in_external || !impl_->history) {
    apply();
    return;
  }
  impl_->service_events();
  impl_->history->input(apply);
  impl_->in_external = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{impl_->in_external};
  apply();
  impl_->service_events();
}

void System::note_input(const std::function<void()>& repeat) {
  if (!impl_->running && !impl_->in_external && impl_->history) impl_->history->input(repeat);
}

std::uint64_t System::restores() const {
  return impl_->restores;
}

bool System::running() const {
  return impl_->running;
}

StopReason System::step() {
  Limits limits;
  limits.single_step = true;
  return impl_->run(limits);
}

StopReason System::debug_step() {
  Limits limits;
  limits.single_step = true;
  limits.entry_is_step = true;
  return impl_->run(limits);
}

StopReason System::run_for(Picos duration) {
  Limits limits;
  limits.time = now() + duration;
  return impl_->run(limits);
}

StopReason System::run_cycles(std::uint64_t cycles) {
  Limits limits;
  limits.cycles = impl_->cpu.cycles() + cycles;
  return impl_->run(limits);
}

StopReason System::run_until(const std::function<bool()>& done, Picos limit) {
  Limits limits;
  limits.time = now() + limit;
  limits.predicate = &done;
  return impl_->run(limits);
}

void System::request_stop() {
  impl_->stop_requested = true;
}

StopReason System::run_to(std::uint32_t address, Picos limit) {
  Limits limits;
  limits.time = now() + limit;
  limits.has_address = true;
  limits.address = address & ~1u;
  return impl_->run(limits);
}

std::uint32_t System::call(std::uint32_t address, std::span<const std::uint32_t> args,
                           Picos limit) {
  if (args.size() > 4) throw std::invalid_argument("call: at most four arguments");
  Cpu& cpu = impl_->cpu;
  if (cpu.locked_up()) throw std::runtime_error("call of " + hex(address) + ": core is locked up");
  // A call runs the image out of its course, which no snapshot can repeat: the history is left
  // out of it and starts again after it.
  History* const history = impl_->history;
  note_input({});
  impl_->history = nullptr;
  struct Rejoin {
    System::Impl& impl;
    History* history;
    ~Rejoin() { impl.history = history; }
  } rejoin{*impl_, history};
  const Cpu::Context saved = cpu.context();
  for (std::size_t i = 0; i < args.size(); ++i) cpu.set_reg(static_cast<unsigned>(i), args[i]);
  cpu.set_reg(kSP, cpu.reg(kSP) & ~7u);
  cpu.set_reg(kLR, kCallSentinel | 1);
  cpu.set_reg(kPC, address & ~1u);
  cpu.set_thumb(true);
  cpu.wake();
  cpu.set_sentinel(kCallSentinel);
  cpu.set_stop_on_fault(true);
  Limits limits;
  limits.time = now() + limit;
  StopReason reason;
  try {
    reason = impl_->run(limits);
  } catch (...) {
    cpu.set_stop_on_fault(false);
    cpu.set_sentinel(1);
    cpu.restore(saved);
    throw;
  }
  cpu.set_stop_on_fault(false);
  cpu.set_sentinel(1);
  const std::uint32_t result = cpu.reg(0);
  cpu.restore(saved);
  if (reason.kind != StopKind::kReturned)
    throw std::runtime_error("call of " + hex(address) + ": " + reason.describe());
  return result;
}

std::uint32_t System::call(std::string_view function, std::span<const std::uint32_t> args,
                           Picos limit) {
  return call(address_of(function), args, limit);
}

std::optional<Symbol> System::symbol(std::string_view name) const {
  return impl_->image.find(name);
}

std::uint32_t System::address_of(std::string_view name) const {
  const auto found = impl_->image.find(name);
  if (!found) throw std::out_of_range("unknown symbol: " + std::string(name));
  return found->address;
}

namespace {

bool write_flash(Bus& bus, std::uint32_t address, unsigned size, std::uint32_t value) {
  const auto offset = Bus::flash_offset(address);
  if (*offset + size > Bus::kFlashSize) return false;
  std::memcpy(bus.flash().data() + *offset, &value, size);  // a debugger programs flash
  return true;
}

[[noreturn]] void unmapped(const char* what, std::uint32_t address) {
  throw UnmappedAccess(std::string(what) + " of " + hex(address) + ": not accessible");
}

}  // namespace

std::optional<std::uint32_t> System::peek(std::uint32_t address, unsigned size) {
  Bus& bus = impl_->bus;
  if (Bus::flash_offset(address) || address - Bus::kSramBase < Bus::kSramSize) {
    std::uint32_t value = 0;
    if ((address & (size - 1)) != 0 || !bus.peek(address, size, value)) return std::nullopt;
    return value;
  }
  return bus.peek_device(address, size);
}

// Reads of flash and SRAM change nothing, nor do device reads the device can answer by a look; a
// device read that changes the chip (a data register that pops its FIFO) is an input like a
// write. Writes into flash cannot be repeated from a snapshot.
std::uint32_t System::debug_read(std::uint32_t address, unsigned size) {
  std::uint32_t value = 0;
  Bus& bus = impl_->bus;
  if (Bus::flash_offset(address) || address - Bus::kSramBase < Bus::kSramSize) {
    if (!bus.read(address, size, value)) unmapped("read", address);
    return value;
  }
  if (const auto looked = bus.peek_device(address, size)) return *looked;
  auto result = std::make_shared<std::pair<bool, std::uint32_t>>();
  external(
      [&bus, address, size, result] { result->first = bus.read(address, size, result->second); });
  if (!result->first) unmapped("read", address);
  return result->second;
}
void System::debug_write(std::uint32_t address, unsigned size, std::uint32_t value) {
  if (Bus::flash_offset(address)) {
    note_input({});
    if (!write_flash(impl_->bus, address, size, value)) unmapped("write", address);
    return;
  }
  Bus& bus = impl_->bus;
  auto ok = std::make_shared<bool>();
  external([&bus, address, size, value, ok] { *ok = bus.write(address, size, value); });
  if (!*ok) unmapped("write", address);
}

std::uint32_t System::read32(std::uint32_t address) {
  return debug_read(address, 4);
}
std::uint16_t System::read16(std::uint32_t address) {
  return static_cast<std::uint16_t>(debug_read(address, 2));
}
std::uint8_t System::read8(std::uint32_t address) {
  return static_cast<std::uint8_t>(debug_read(address, 1));
}
void System::write32(std::uint32_t address, std::uint32_t value) {
  debug_write(address, 4, value);
}
void System::write16(std::uint32_t address, std::uint16_t value) {
  debug_write(address, 2, value);
}
void System::write8(std::uint32_t address, std::uint8_t value) {
  debug_write(address, 1, value);
}
void System::read_bytes(std::uint32_t address, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = read8(address + static_cast<std::uint32_t>(i));
}
void System::write_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    write8(address + static_cast<std::uint32_t>(i), bytes[i]);
}

std::uint32_t System::reg(unsigned n) const {
  return impl_->cpu.reg(n);
}
void System::set_reg(unsigned n, std::uint32_t value) {
  Cpu& cpu = impl_->cpu;
  external([&cpu, n, value] { cpu.set_reg(n, value); });
}
std::uint32_t System::xpsr() const {
  return impl_->cpu.xpsr();
}
std::uint32_t System::primask() const {
  return impl_->cpu.primask() ? 1 : 0;
}
std::uint32_t System::control() const {
  return impl_->cpu.control();
}
std::uint32_t System::msp() const {
  return impl_->cpu.msp();
}
std::uint32_t System::psp() const {
  return impl_->cpu.psp();
}

void System::set_breakpoint(std::uint32_t address, bool on) {
  impl_->cpu.set_breakpoint(address & ~1u, on);
}
bool System::breakpoint_at(std::uint32_t address) const {
  return impl_->cpu.breakpoint_at(address & ~1u);
}
void System::add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  impl_->watchpoints.push_back({kind, address, std::max<std::uint32_t>(length, 1)});
  impl_->update_windows();
}
bool System::remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  auto& list = impl_->watchpoints;
  length = std::max<std::uint32_t>(length, 1);
  const auto found = std::find_if(list.begin(), list.end(), [&](const Impl::Watchpoint& w) {
    return w.kind == kind && w.address == address && w.length == length;
  });
  if (found == list.end()) return false;
  list.erase(found);
  impl_->update_windows();
  return true;
}
void System::clear_debug_points() {
  for (std::uint32_t a = 0; a < Bus::kFlashSize; a += 2) impl_->cpu.set_breakpoint(a, false);
  for (std::uint32_t a = 0; a < Bus::kSramSize; a += 2)
    impl_->cpu.set_breakpoint(Bus::kSramBase + a, false);
  impl_->watchpoints.clear();
  impl_->update_windows();
}
bool System::debug_points_active() const {
  return impl_->cpu.has_breakpoints() || !impl_->watchpoints.empty();
}
void System::set_store_guard(StoreGuard guard, const StoreGuardWindows& windows) {
  impl_->guard = std::move(guard);
  impl_->guard_windows = impl_->guard ? windows : StoreGuardWindows{};
  impl_->update_windows();
}

void System::set_store_guard_windows(const StoreGuardWindows& windows) {
  if (impl_->guard) impl_->guard_windows = windows;
  impl_->update_windows();
}

void System::set_instruction_trace(TraceListener listener) {
  if (listener && !impl_->trace) impl_->cpu.hold_fast_forward();
  if (!listener && impl_->trace) impl_->cpu.release_fast_forward();
  impl_->trace = std::move(listener);
}

const HardFaultEntries& System::hardfaults() const {
  return impl_->hardfaults;
}

void System::set_fast_forward(bool enabled) {
  impl_->cpu.set_fast_forward(enabled);
}
bool System::fast_forward() const {
  return impl_->cpu.fast_forward();
}
FastForwardStats System::fast_forward_stats() const {
  return impl_->cpu.fast_forward_stats();
}
void System::hold_fast_forward() {
  impl_->cpu.hold_fast_forward();
}
void System::release_fast_forward() {
  impl_->cpu.release_fast_forward();
}

Picos System::now() const {
  return impl_->cpu.now();
}
std::uint64_t System::cycles() const {
  return impl_->cpu.cycles() - impl_->cycles_at_reset;
}
std::uint64_t System::instructions() const {
  return impl_->cpu.instructions();
}

}  // namespace sim
