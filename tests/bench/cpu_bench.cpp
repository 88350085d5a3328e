// Core speed: the compute workload of tests/images/cpu/bench.cpp in our core (cycle counting on)
// and in Unicorn without hooks, in the same run. The instruction counts (up to the final BKPT)
// must agree; Unicorn's is taken in a separate counting pass with a code hook, its speed in a pass
// without hooks. Also reports the workload's cycles with zero wait states and with the modelled
// flash latency at 64 MHz (LATENCY = 2). And the same program in QEMU's cycle-counting mode
// (qemu-system-arm -icount on the STM32F405 board, whose flash and SRAM sit where the image's
// do), built to end with the semihosting exit: the best whole process less the best of the same
// process with no rounds, QEMU's start-up.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.hpp"
#include "sim/cpu/cpu.hpp"
#include "sim/elf/elf.hpp"
#include "sim/sys/system.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 5;  // interleaved, best of each: load on the host hits both alike

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct CoreRun {
  std::uint64_t instructions = 0;
  std::uint64_t cycles = 0;
  std::uint32_t r0 = 0;
  std::uint32_t bkpt = 0;
  double seconds = 0;
};

CoreRun run_core(const sim::ElfImage& image, const sim::ClockState& clocks, bool wait_states) {
  sim::System sys;
  sys.load(image);
  sys.reset();
  sys.clocks().set(clocks);
  sys.cpu().set_wait_states(wait_states);
  const std::uint64_t before = sys.instructions();
  const auto start = Clock::now();
  const sim::StopReason r = sys.run_for(sim::picos_from_s(3600));
  CoreRun run;
  run.seconds = seconds_since(start);
  if (r.kind != sim::StopKind::kBreakpoint) throw std::runtime_error("core: " + r.describe());
  run.instructions = sys.instructions() - before - 1;  // the BKPT itself is not counted
  run.cycles = sys.cycles();
  run.r0 = sys.reg(0);
  run.bkpt = r.pc;
  return run;
}

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

struct UnicornRun {
  std::uint64_t instructions = 0;
  std::uint32_t r0 = 0;
  double seconds = 0;
};

void count_hook(uc_engine*, std::uint64_t, std::uint32_t, void* user) {
  ++*static_cast<std::uint64_t*>(user);
}

UnicornRun run_unicorn(const sim::ElfImage& image, std::uint32_t until, bool counting) {
  uc_engine* uc = nullptr;
  check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), "open");
  struct Closer {
    uc_engine* uc;
    ~Closer() { uc_close(uc); }
  } closer{uc};
  check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M0), "cpu model");
  check(uc_mem_map(uc, sim::Bus::kFlashBase, sim::Bus::kFlashSize, UC_PROT_ALL), "map flash");
  check(uc_mem_map(uc, sim::Bus::kSramBase, sim::Bus::kSramSize, UC_PROT_ALL), "map sram");
  for (const auto& s : image.segments)
    if (!s.bytes.empty()) check(uc_mem_write(uc, s.paddr, s.bytes.data(), s.bytes.size()), "load");
  std::uint32_t vectors[2];
  check(uc_mem_read(uc, sim::Bus::kFlashBase, vectors, sizeof vectors), "vectors");
  int sp = static_cast<int>(vectors[0]);
  check(uc_reg_write(uc, UC_ARM_REG_SP, &sp), "sp");
  std::uint64_t count = 0;
  uc_hook hook;
  if (counting)
    check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&count_hook), &count, 1, 0),
          "hook");
  const auto start = Clock::now();
  check(uc_emu_start(uc, vectors[1] | 1, until, 0, 0), "run");
  UnicornRun run;
  run.seconds = seconds_since(start);
  run.instructions = count;
  int r0 = 0;
  check(uc_reg_read(uc, UC_ARM_REG_R0, &r0), "r0");
  run.r0 = static_cast<std::uint32_t>(r0);
  return run;
}

// Host seconds of one QEMU process running `image`, and its exit status.
std::pair<double, int> run_qemu(const std::string& image) {
  std::vector<std::string> arguments = {"qemu-system-arm",
                                        "-M",
                                        "netduinoplus2",
                                        "-nographic",
                                        "-monitor",
                                        "none",
                                        "-serial",
                                        "none",
                                        "-semihosting-config",
                                        "enable=on,target=native",
                                        "-icount",
                                        "shift=0,sleep=off",
                                        "-kernel",
                                        image};
  const bench::ProcessRun run = bench::run_quietly(std::move(arguments));
  return {run.seconds, run.status};
}

// QEMU -icount's speed on the workload, in MIPS of the core's instruction count.
double qemu_icount_mips(const CoreRun& core) {
  const std::string full = bench::image("tests/cpu/cpu_bench_qemu.elf");
  const std::string empty = bench::image("tests/cpu/cpu_bench_qemu_empty.elf");
  double full_best = 1e30;
  double empty_best = 1e30;
  for (int i = 0; i < kRepeats; ++i) {
    const auto [seconds, status] = run_qemu(full);
    if (status != static_cast<int>(core.r0 & 0xFF))
      throw std::runtime_error("qemu and the core disagree on the checksum");
    full_best = std::min(full_best, seconds);
    empty_best = std::min(empty_best, run_qemu(empty).first);
  }
  return static_cast<double>(core.instructions) / (full_best - empty_best) / 1e6;
}

NIVARA_BENCH("cpu") {
  const sim::ElfImage image = sim::load_elf_file(bench::image("tests/cpu/cpu_bench.elf"));
  const sim::ClockState reset_clocks;
  sim::ClockState fast;
  fast.hclk_hz = fast.sysclk_hz = 64'000'000;
  fast.flash_latency = 2;
  fast.flash_prefetch = true;  // as the board's firmware sets FLASH_ACR.PRFTEN
  const CoreRun modelled = run_core(image, fast, true);
  const CoreRun zero_wait = run_core(image, fast, false);
  CoreRun core = run_core(image, reset_clocks, true);
  const UnicornRun counted = run_unicorn(image, core.bkpt, true);

  double core_best = 1e30;
  double unicorn_best = 1e30;
  UnicornRun uni;
  for (int i = 0; i < kRepeats; ++i) {
    core = run_core(image, reset_clocks, true);
    core_best = std::min(core_best, core.seconds);
    uni = run_unicorn(image, core.bkpt, false);
    unicorn_best = std::min(unicorn_best, uni.seconds);
  }
  if (uni.r0 != core.r0 || counted.r0 != core.r0)
    throw std::runtime_error("unicorn and the core disagree on the checksum");
  if (counted.instructions != core.instructions)
    throw std::runtime_error("unicorn and the core disagree on the instruction count: " +
                             std::to_string(counted.instructions) + " vs " +
                             std::to_string(core.instructions));

  const double cpu_mips = static_cast<double>(core.instructions) / core_best / 1e6;
  const double unicorn_mips = static_cast<double>(counted.instructions) / unicorn_best / 1e6;
  const double qemu_mips = qemu_icount_mips(core);
  return {
      {"qemu_icount_mips", qemu_mips, "MIPS"},
      {"cpu_vs_qemu_icount", cpu_mips / qemu_mips, "x"},
      {"cpu_mips", cpu_mips, "MIPS"},
      {"unicorn_mips", unicorn_mips, "MIPS"},
      {"cpu_vs_unicorn", cpu_mips / unicorn_mips, "x"},
      {"cpu_instructions", static_cast<double>(core.instructions), "instructions"},
      {"unicorn_instructions", static_cast<double>(counted.instructions), "instructions"},
      {"cpu_bench_cycles_zero_wait", static_cast<double>(zero_wait.cycles), "cycles"},
      {"cpu_bench_cycles_latency2", static_cast<double>(modelled.cycles), "cycles"},
  };
}

}  // namespace
