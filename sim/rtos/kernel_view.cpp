#include "sim/rtos/kernel_view.hpp"

#include <algorithm>
#include <exception>

#include "sim/bus/bus.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kMagic = 0x4B44'564E;
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMaxTasks = 64;
constexpr std::uint32_t kStackFill = 0xA5;

bool in_sram(std::uint32_t address, std::uint32_t size = 4) {
  return address - Bus::kSramBase <= Bus::kSramSize - size;
}

}  // namespace

KernelView::KernelView(System& system) : system_(system) {
  const auto symbol = system.symbol("kernel_debug_table");
  if (!symbol) return;
  try {
    const std::uint32_t base = symbol->address;
    if (system.read32(base) != kMagic || system.read16(base + 4) != kVersion) return;
    Table t;
    t.task_chain = system.read32(base + 8);
    t.current_task = system.read32(base + 12);
    t.gate = system.read32(base + 16);
    t.ready_lists = system.read32(base + 20);
    t.delayed_list = system.read32(base + 24);
    t.blocked_list = system.read32(base + 28);
    t.ready_count = system.read16(base + 32);
    t.list_size = system.read16(base + 34);
    std::uint32_t* const bytes[] = {&t.name,       &t.name_size,  &t.saved_sp, &t.stack_low,
                                    &t.stack_high, &t.state_list, &t.next,     &t.number,
                                    &t.priority,   &t.frame_words};
    for (std::uint32_t i = 0; i < std::size(bytes); ++i) *bytes[i] = system.read8(base + 36 + i);
    for (std::uint32_t i = 0; i < 16; ++i) t.frame_registers[i] = system.read8(base + 46 + i);
    if (t.frame_words > 16) return;
    table_ = t;
  } catch (const std::exception&) {
  }
}

bool KernelView::read32(std::uint32_t address, std::uint32_t& value) const {
  if (!in_sram(address)) return false;
  value = system_.read32(address);
  return true;
}

bool KernelView::started() const {
  std::uint32_t gate = 0;
  return table_ && read32(table_->gate, gate) && (gate & 1);
}

std::uint32_t KernelView::current_tcb() const {
  std::uint32_t tcb = 0;
  if (!table_ || !read32(table_->current_task, tcb) || !in_sram(tcb)) return 0;
  return tcb;
}

std::pair<std::uint32_t, std::uint32_t> KernelView::stack_of(std::uint32_t tcb) const {
  std::uint32_t low = 0, high = 0;
  if (!table_ || !read32(tcb + table_->stack_low, low) || !read32(tcb + table_->stack_high, high))
    return {0, 0};
  return {low, high};
}

std::string KernelView::state_of(std::uint32_t list, bool running) const {
  if (running) return "running";
  const Table& t = *table_;
  if (list == 0) return "suspended";
  if (list == t.delayed_list) return "delayed";
  if (list == t.blocked_list) return "blocked";
  if (list - t.ready_lists < t.ready_count * t.list_size) return "ready";
  return "waiting";
}

std::vector<KernelTask> KernelView::tasks() const {
  std::vector<KernelTask> out;
  if (!table_) return out;
  const Table& t = *table_;
  const bool is_started = started();
  const std::uint32_t current = current_tcb();
  std::uint32_t tcb = 0;
  if (!read32(t.task_chain, tcb)) return out;
  while (tcb != 0 && in_sram(tcb) && out.size() < kMaxTasks) {
    if (std::any_of(out.begin(), out.end(), [&](const KernelTask& k) { return k.tcb == tcb; }))
      break;  // a loop in the chain
    KernelTask task;
    task.tcb = tcb;
    std::uint32_t list = 0, next = 0;
    if (!read32(tcb + t.number, task.number) || !read32(tcb + t.priority, task.priority) ||
        !read32(tcb + t.saved_sp, task.saved_sp) || !read32(tcb + t.stack_low, task.stack_low) ||
        !read32(tcb + t.stack_high, task.stack_high) || !read32(tcb + t.state_list, list) ||
        !read32(tcb + t.next, next)) {
      break;
    }
    for (std::uint32_t i = 0; i < t.name_size && in_sram(tcb + t.name + i, 1); ++i) {
      const char c = char(system_.read8(tcb + t.name + i));
      if (c == '\0') break;
      task.name += c;
    }
    task.running = is_started && tcb == current;
    task.state = state_of(list, task.running);
    out.push_back(task);
    tcb = next;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<KernelView::Frame> KernelView::saved_frame(const KernelTask& task) const {
  if (!table_) return std::nullopt;
  const Table& t = *table_;
  Frame frame{};
  std::uint32_t sp = task.saved_sp;
  for (std::uint32_t i = 0; i < t.frame_words; ++i) {
    std::uint32_t value = 0;
    if (!read32(sp + 4 * i, value)) return std::nullopt;
    const unsigned reg = t.frame_registers[i];
    if (reg < frame.size()) frame[reg] = value;
  }
  // The stack pointer before the switch: above the frame, plus the alignment word if the core
  // inserted one (bit 9 of the stacked xPSR).
  frame[kSP] = sp + 4 * t.frame_words + ((frame[16] >> 9) & 1) * 4;
  frame[kPC] &= ~1u;
  return frame;
}

std::uint32_t KernelView::unused_stack(const KernelTask& task) const {
  std::uint32_t unused = 0;
  for (std::uint32_t a = task.stack_low; a < task.stack_high && in_sram(a, 1); ++a, ++unused) {
    if (system_.read8(a) != kStackFill) break;
  }
  return unused;
}

}  // namespace sim
