// Exact fast-forward of steady loops (see fast_forward.hpp): finding loop heads, recording and
// proving a pass, skipping, and backing off.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/cpu/cpu.hpp"

namespace sim {
namespace {

using State = detail::FastForwardState;

unsigned backoff_slot(std::uint32_t target) {
  return (target >> 1) % State::kBackoffSlots;
}

std::uint64_t backoff_cycles(unsigned failures) {
  return State::kRetryCycles << std::min(failures - 1, State::kMaxShift);
}

}  // namespace

State::Snapshot Cpu::snapshot() const {
  State::Snapshot s;
  std::copy_n(r_.begin(), 15, s.r.begin());
  s.apsr = apsr();
  s.ipsr = ipsr_;
  s.other_sp = other_sp_;
  s.t = t_;
  s.primask = primask_;
  s.npriv = npriv_;
  s.spsel = spsel_;
  s.psp_active = psp_active_;
  s.event_register = event_register_;
  s.flash = accelerator_;
  return s;
}

// Called by the watching run loop with r_[15] at the target of a taken backward branch and cycles_
// after the branch; `count` is the run loop's instruction count so far. True ends the watch.
bool Cpu::loop_head(std::uint64_t count) {
  const std::uint32_t target = r_[15];
  const std::uint64_t executed = instructions_ + count;
  if (ff_.recording) {
    if (target == ff_.head) return end_pass(executed);
    if (executed - ff_.start_instructions > State::kMaxPassInstructions) pass_failed();
    return cycles_ < ff_.watch_from;
  }
  if (cycles_ < ff_.watch_from) return true;
  if (executed - ff_.watch_start > State::kWatchBudget) {
    ++ff_.failures_in_row;
    ff_.watch_from = cycles_ + backoff_cycles(ff_.failures_in_row);
    ff_.watch_restart = true;
    return true;
  }
  const State::Backoff& b = ff_.backoff[backoff_slot(target)];
  if (b.target == target && b.retry_at > cycles_) return false;
  if (std::find(ff_.recent.begin(), ff_.recent.end(), target) == ff_.recent.end()) {
    ff_.recent[ff_.next_recent] = target;
    ff_.next_recent = (ff_.next_recent + 1) % State::kRecentTargets;
    return false;
  }
  begin_pass(executed);
  return false;
}

void Cpu::begin_pass(std::uint64_t executed) {
  ff_.recording = true;
  ff_.head = r_[15];
  ff_.start_cycles = cycles_;
  ff_.start_instructions = executed;
  ff_.start = snapshot();
  ff_.store_count = 0;
  ff_.access_count = 0;
  store_limit_ = 0;
}

void Cpu::drop_pass() {
  ff_.recording = false;
  store_limit_ = Bus::kSramSize;
}

// Loop heads and back-off start afresh (reset, a restored snapshot); the statistics stay.
void Cpu::forget_loops() {
  drop_pass();
  const FastForwardStats stats = ff_.stats;
  const bool enabled = ff_.enabled;
  const unsigned holds = ff_.holds;
  ff_ = {};
  ff_.stats = stats;
  ff_.enabled = enabled;
  ff_.holds = holds;
}

void Cpu::pass_failed() {
  drop_pass();
  ++ff_.stats.failures;
  State::Backoff& b = ff_.backoff[backoff_slot(ff_.head)];
  if (b.target != ff_.head) b = {ff_.head, 0, 0};
  ++b.failures;
  b.retry_at = cycles_ + backoff_cycles(b.failures);
  if (++ff_.failures_in_row > State::kFreeFailures) {
    ff_.watch_from = cycles_ + backoff_cycles(ff_.failures_in_row - State::kFreeFailures);
    ff_.watch_restart = true;
  }
}

// Back at the head: the pass proves itself, or it fails. True ends the watch (after a skip, or when
// the watch backs off).
bool Cpu::end_pass(std::uint64_t executed) {
  bool same = snapshot() == ff_.start;
  for (unsigned i = 0; same && i < ff_.store_count; ++i) {
    const State::Store& s = ff_.stores[i];
    std::uint32_t now = 0;
    std::memcpy(&now, sram_ + s.offset, s.size);
    same = now == s.old;
  }
  if (!same) {
    pass_failed();
    return cycles_ < ff_.watch_from;
  }
  drop_pass();
  const std::uint64_t pass_cycles = cycles_ - ff_.start_cycles;
  const std::uint64_t pass_instructions = executed - ff_.start_instructions;
  // stop_ is zero when something asked the core to stop during the pass: nothing is skipped then.
  const std::uint64_t passes =
      stop_ > cycles_ && pass_cycles != 0 ? (stop_ - cycles_) / pass_cycles : 0;
  if (passes == 0) {
    // Too little left of this run slice to skip a pass: try again in the next one.
    ff_.slice_done = true;
    return true;
  }
  skip_passes(passes, pass_cycles, pass_instructions);
  State::Backoff& b = ff_.backoff[backoff_slot(ff_.head)];
  if (b.target == ff_.head) b.failures = 0;
  ff_.failures_in_row = 0;
  ff_.watch_from = 0;
  ff_.watch_restart = true;
  ff_.slice_done = true;
  return true;
}

// The last skipped pass's device accesses are made again at their own cycles: a steady access
// leaves its model exactly as that pass would have.
void Cpu::skip_passes(std::uint64_t passes, std::uint64_t pass_cycles,
                      std::uint64_t pass_instructions) {
  const std::uint64_t end = cycles_ + passes * pass_cycles;
  const std::uint64_t last_pass = end - pass_cycles;
  for (unsigned i = 0; i < ff_.access_count; ++i) {
    const State::Access& a = ff_.accesses[i];
    cycles_ = last_pass + (a.cycle - ff_.start_cycles);
    sync_time();
    std::uint32_t value = a.value;
    const bool ok =
        a.write ? bus_.write(a.address, a.size, a.value) : bus_.read(a.address, a.size, value);
    if (!ok || value != a.value) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "fast-forward: the model at 0x%08x declared a %u-byte %s steady, but it "
                    "changed on repeat",
                    a.address, a.size, a.write ? "write" : "read");
      throw std::logic_error(text);
    }
  }
  cycles_ = end;
  instructions_ += passes * pass_instructions;
  ff_.stats.skipped_cycles += passes * pass_cycles;
  ff_.stats.skipped_instructions += passes * pass_instructions;
  ++ff_.stats.skips;
  if (scheduler_.generation() != generation_) {
    generation_ = scheduler_.generation();
    stop_ = 0;
  }
}

void Cpu::note_store(std::uint32_t offset, unsigned size) {
  if (ff_.store_count == State::kMaxStores) {
    pass_failed();
    return;
  }
  State::Store& s = ff_.stores[ff_.store_count++];
  s.offset = offset;
  s.size = size;
  s.old = 0;
  std::memcpy(&s.old, sram_ + offset, size);
}

void Cpu::note_device_access(std::uint32_t address, unsigned size, bool write,
                             std::uint32_t value) {
  if (ff_.access_count == State::kMaxDeviceAccesses || !bus_.steady(address, size, write)) {
    pass_failed();
    return;
  }
  ff_.accesses[ff_.access_count++] = {address, value, cycles_, size, write};
}

}  // namespace sim
