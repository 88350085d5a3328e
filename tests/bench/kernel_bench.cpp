// Kernel figures on the firmware-shaped bench image (tests/images/kernel/bench.cpp): cycles of a
// context switch and of a tick that switches nothing, the longest stretch with interrupts masked,
// and the flash the kernel takes.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/bench.hpp"
#include "sim/sys/system.hpp"

namespace {

constexpr unsigned kPendSV = 14;
constexpr unsigned kSysTick = 15;

struct KernelCycles {
  std::uint64_t context_switch = 0;  // PendSV's first instruction to the next thread's first
  std::uint64_t quiet_tick = 0;      // SysTick's first instruction back to the same thread
  std::uint64_t masked = 0;          // longest PRIMASK=1 stretch after the start
};

void check(const sim::StopReason& stop, sim::StopKind wanted) {
  if (stop.kind != wanted) throw std::runtime_error(stop.describe());
}

// The bench image, run until its first task runs: thread mode on the process stack, interrupts
// open. With `flash_latency`, the core runs at 64 MHz with that many flash wait states.
void start(sim::System& sys, unsigned flash_latency) {
  sys.load_elf(bench::image("tests/kernel/kernel_bench.elf"));
  sys.reset();
  if (flash_latency != 0) {
    sim::ClockState clocks = sys.clocks().state();
    clocks.hclk_hz = clocks.sysclk_hz = 64'000'000;
    clocks.flash_latency = flash_latency;
    sys.clocks().set(clocks);
  }
  check(sys.run_until(
            [&] {
              return (sys.xpsr() & 0x3F) == 0 && (sys.control() & 2) != 0 && sys.primask() == 0;
            },
            sim::picos_from_ms(100)),
        sim::StopKind::kPredicate);
}

// From a handler's first instruction back to thread mode: the cycles up to the first thread
// instruction, and whether PendSV ran on the way.
std::uint64_t to_thread(sim::System& sys, bool& switched) {
  const std::uint64_t entry = sys.cycles();
  switched = false;
  while ((sys.xpsr() & 0x3F) != 0) {
    switched |= (sys.xpsr() & 0x3F) == kPendSV;
    check(sys.step(), sim::StopKind::kStep);
  }
  return sys.cycles() - entry;
}

KernelCycles measure(unsigned flash_latency, unsigned ms) {
  KernelCycles out;
  const sim::Picos span = sim::picos_from_ms(ms);
  {
    // Every entry into PendSV and into SysTick; a tick that is not followed by PendSV switched
    // nothing.
    sim::System sys;
    start(sys, flash_latency);
    const std::uint32_t pendsv = sys.address_of("PendSV_Handler") & ~1u;
    const std::uint32_t systick = sys.address_of("SysTick_Handler") & ~1u;
    const sim::Picos end = sys.now() + span;
    bool switched = false;
    while (sys.now() < end) {
      if (sys.run_to(pendsv, end - sys.now()).kind != sim::StopKind::kAddress) break;
      out.context_switch = std::max(out.context_switch, to_thread(sys, switched));
    }
    sim::System ticks;
    start(ticks, flash_latency);
    const sim::Picos ticks_end = ticks.now() + span;
    while (ticks.now() < ticks_end) {
      if (ticks.run_to(systick, ticks_end - ticks.now()).kind != sim::StopKind::kAddress) break;
      const std::uint64_t cycles = to_thread(ticks, switched);
      if (!switched) out.quiet_tick = std::max(out.quiet_tick, cycles);
    }
  }
  {
    // PRIMASK, instruction by instruction.
    sim::System sys;
    start(sys, flash_latency);
    const sim::Picos end = sys.now() + span;
    bool masked = false;
    std::uint64_t masked_since = 0;
    while (sys.now() < end) {
      check(sys.step(), sim::StopKind::kStep);
      const bool now_masked = sys.primask() != 0;
      if (now_masked && !masked) masked_since = sys.cycles();
      if (!now_masked && masked) out.masked = std::max(out.masked, sys.cycles() - masked_since);
      masked = now_masked;
    }
  }
  return out;
}

// Bytes of code, read-only data and initialised data that the kernel library contributes to a
// linked image, from its map file.
double kernel_flash(const std::string& map_path) {
  std::ifstream in(map_path);
  if (!in) throw std::runtime_error("cannot read " + map_path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string map = text.str();
  // An input section line: " .text.name" (possibly wrapped) "0xADDR 0xSIZE
  // .../libnivara_kernel.a(obj)"
  static const std::regex kLine(
      R"(\n \.(text|rodata|data)[^\s]*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S*libnivara_kernel\.a\()");
  double bytes = 0;
  for (auto it = std::sregex_iterator(map.begin(), map.end(), kLine); it != std::sregex_iterator();
       ++it) {
    if (std::stoul((*it)[2].str(), nullptr, 16) == 0) continue;  // discarded by --gc-sections
    bytes += static_cast<double>(std::stoul((*it)[3].str(), nullptr, 16));
  }
  return bytes;
}

}  // namespace

NIVARA_BENCH("kernel") {
  const KernelCycles zero_ws = measure(0, 200);
  const KernelCycles two_ws = measure(2, 200);
  // The firmware image when it links the kernel; the bench image (same calls) until then.
  double flash = kernel_flash(bench::image("nivara.map"));
  if (flash == 0) flash = kernel_flash(bench::image("tests/kernel/kernel_bench.map"));
  return {
      {"context_switch_cycles", static_cast<double>(zero_ws.context_switch), "cycles"},
      {"context_switch_cycles_flash_2ws", static_cast<double>(two_ws.context_switch), "cycles"},
      {"systick_isr_cycles", static_cast<double>(zero_ws.quiet_tick), "cycles"},
      {"systick_isr_cycles_flash_2ws", static_cast<double>(two_ws.quiet_tick), "cycles"},
      {"max_irq_masked_cycles", static_cast<double>(zero_ws.masked), "cycles"},
      {"kernel_flash_bytes", flash, "bytes"},
  };
}
