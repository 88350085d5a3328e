// Guards the core's instruction semantics against Unicorn (QEMU's Cortex-M0 model): random
// straight-line sequences run in both, then registers, flags and a RAM window are compared.
//
// Generated: shifts (immediate and register, amounts 0..255 from random registers), add/subtract
// (register, 3- and 8-bit immediates), compares, all data-processing operations including ADCS,
// SBCS, RORS and MULS, high-register ADD/CMP/MOV (R8-R12), extends, REV/REV16/REVSH, ADR and
// literal loads, loads and stores of every size and addressing form inside a 2 KB RAM window,
// SP-relative accesses, ADD/SUB SP, PUSH/POP without PC, LDM (with and without the base in the
// list) and STM, forward conditional and unconditional branches, BL, NOP.
//
// Left out, and why:
// - PC-writing forms (BX, BLX, POP {pc}, MOV/ADD pc) and branches leaving the sequence: they need
//   a target inside the window that the generator cannot make without tracking register values;
//   the branch tables cover them.
// - SVC, BKPT, UDF, WFI, WFE, SEV, CPS, MSR, MRS, DMB/DSB/ISB: system behaviour, covered by the
//   exception scenarios and system tests; Unicorn does not model the M-profile exception entry
//   of these the same way.
// - STM with the base register in the list (UNKNOWN stored value on ARMv6-M), SP as a general
//   operand of ADD/CMP/MOV (UNPREDICTABLE forms and SP alignment), ADD pc, pc and CMP forms the
//   decoder leaves UNDEFINED (UNPREDICTABLE).
// - Unaligned or out-of-window accesses: they fault here (HardFault), and Unicorn faults
//   differently; the fault scenarios cover them.
//
// CI runs NIVARA_DIFF_INSTRUCTIONS (default 1.2 million) instructions; `make diff-long` runs fifty
// million.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sim/cpu/cpu.hpp"
#include "sim/cpu/decoder.hpp"
#include "sim/sys/system.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kCodeBase = 0x0800'1000;
constexpr std::uint32_t kCodeBytes = 0x1000;
constexpr std::uint32_t kWindow = 0x2000'0000;
constexpr std::uint32_t kWindowBytes = 0x800;
constexpr std::uint32_t kSpLow = kWindow + 0x200;
constexpr std::uint32_t kSpHigh = kWindow + 0x600;

std::uint64_t instruction_budget() {
  if (const char* text = std::getenv("NIVARA_DIFF_INSTRUCTIONS"))
    return std::strtoull(text, nullptr, 10);
  return 1'200'000;
}

// Random sequences of halfwords. r7 holds the window base and r6 is the scratch address register;
// data instructions use r0-r5 and r8-r12.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::vector<std::uint16_t> sequence(unsigned length) {
    code_.clear();
    sp_ = kWindow + 0x400;
    while (code_.size() < length) emit_one(true);
    return code_;
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  unsigned low() { return pick(6); }  // r0-r5
  unsigned any_data() {
    const unsigned n = pick(11);
    return n < 6 ? n : n + 2;  // r0-r5, r8-r12
  }
  void put(unsigned h) { code_.push_back(static_cast<std::uint16_t>(h)); }

  // One instruction (or a short group). `branches` allows a branch over following instructions;
  // inside a block a branch may skip, SP is left alone so the tracked SP stays exact.
  void emit_one(bool branches) {
    switch (pick(branches ? 20 : 17)) {
      case 0:  // LSLS/LSRS/ASRS immediate
        put((pick(3) << 11) | (pick(32) << 6) | (low() << 3) | low());
        break;
      case 1:  // ADDS/SUBS register, ADDS/SUBS 3-bit immediate
        put(0x1800 | (pick(4) << 9) | (pick(8) << 6) | (low() << 3) | low());
        break;
      case 2:  // MOVS/CMP/ADDS/SUBS 8-bit immediate
        put(0x2000 | (pick(4) << 11) | (low() << 8) | pick(256));
        break;
      case 3:
      case 4:
      case 5:  // data processing, all sixteen operations
        put(0x4000 | (pick(16) << 6) | (low() << 3) | low());
        break;
      case 6:  // ADD/CMP/MOV with high registers
        emit_high_register();
        break;
      case 7:  // SXTH/SXTB/UXTH/UXTB, REV/REV16/REVSH
        if (pick(2))
          put(0xB200 | (pick(4) << 6) | (low() << 3) | low());
        else
          put(0xBA00 | (std::array<unsigned, 3>{0, 1, 3}[pick(3)] << 6) | (low() << 3) | low());
        break;
      case 8: {                         // loads and stores with immediate offsets from r7
        const unsigned kind = pick(6);  // STR LDR STRB LDRB STRH LDRH
        const unsigned base = kind < 2 ? 0x6000 : kind < 4 ? 0x7000 : 0x8000;
        put(base | ((kind & 1) << 11) | (pick(32) << 6) | (7 << 3) | low());
        break;
      }
      case 9:  // register offset from r7
        emit_register_offset();
        break;
      case 10: {  // SP-relative load/store within the window
        const unsigned room = (kWindow + kWindowBytes - 4 - sp_) / 4;
        put((pick(2) ? 0x9000 : 0x9800) | (low() << 8) | pick(std::min(room + 1, 256u)));
        break;
      }
      case 11:  // ADD/SUB SP, PUSH, POP (no PC), ADD rd, sp, #imm
        emit_stack(branches);
        break;
      case 12:  // LDM/STM through r6 = r7 + offset
        emit_multiple();
        break;
      case 13:  // ADR, LDR literal (reads the code area)
        put((pick(2) ? 0xA000 : 0x4800) | (low() << 8) | pick(256));
        break;
      case 14:
        put(0xBF00);  // NOP
        break;
      case 15:
      case 16:  // shifts by register amounts taken from random registers
        put(0x4000 | (std::array<unsigned, 4>{2, 3, 4, 7}[pick(4)] << 6) | (low() << 3) | low());
        break;
      case 17:
      case 18:  // forward B<cond> / B over 1-3 instructions
        emit_forward_branch();
        break;
      default:  // BL forward over 0-2 instructions
        emit_forward_bl();
        break;
    }
  }

  // ADD/CMP/MOV with high registers
  void emit_high_register() {
    const unsigned op = pick(3);
    unsigned d = any_data();
    unsigned m = any_data();
    if (op == 1 && d < 8 && m < 8) m = 8 + pick(5);
    put(0x4400 | (op << 8) | ((d & 8) << 4) | (m << 3) | (d & 7));
  }

  // Register offset: movs r6, #offset; op rt, [r7, r6].
  void emit_register_offset() {
    const unsigned opb = pick(8);
    const unsigned size = (opb == 0 || opb == 4) ? 4 : (opb == 1 || opb == 5 || opb == 7) ? 2 : 1;
    put(0x2600 | (pick(256 / size) * size));
    put(0x5000 | (opb << 9) | (6 << 6) | (7 << 3) | low());
  }

  // ADD/SUB SP, PUSH, POP (no PC), ADD rd, sp, #imm; only ADD rd, sp inside a block.
  void emit_stack(bool branches) {
    const unsigned what = branches ? pick(4) : 3;
    if (what == 0) {
      const unsigned k = pick(32);
      if (sp_ + 4 * k <= kSpHigh) {
        put(0xB000 | k);
        sp_ += 4 * k;
      } else {
        put(0xB080 | k);
        sp_ -= 4 * k;
      }
    } else if (what == 1 && sp_ - 32 >= kSpLow) {
      const unsigned m = pick(2);
      const unsigned list = m ? pick(64) : 1 + pick(63);
      put(0xB400 | (m << 8) | list);
      sp_ -= 4 * (std::popcount(list) + m);
    } else if (what == 2 && sp_ + 32 <= kSpHigh) {
      const unsigned list = 1 + pick(63);
      put(0xBC00 | list);
      sp_ += 4 * std::popcount(list);
    } else {
      put(0xA800 | (low() << 8) | pick(256));
    }
  }

  // LDM/STM through r6 = r7 + offset.
  void emit_multiple() {
    const unsigned list = 1 + pick(63);
    const unsigned count = std::popcount(list);
    put(0x4600 | (7 << 3) | 6);                                    // mov r6, r7
    put(0x3600 | (4 * pick((kWindowBytes / 8 - 4 * count) / 4)));  // adds r6, #offset
    if (pick(2))
      put(0xC000 | (6 << 8) | list);  // stm r6!, {list}
    else
      put(0xC800 | (6 << 8) | list | (pick(4) == 0 ? 0x40 : 0));  // ldm r6{!}, {list}
  }

  // A forward B<cond> or B over 1-3 instructions.
  void emit_forward_branch() {
    const unsigned skip = 1 + pick(3);
    const std::size_t at = code_.size();
    put(0);
    const std::size_t first = code_.size();
    for (unsigned i = 0; i < skip; ++i) emit_one(false);
    const unsigned halfwords = static_cast<unsigned>(code_.size() - first);
    if (pick(4))
      code_[at] = static_cast<std::uint16_t>(0xD000 | (pick(14) << 8) | (halfwords - 1));
    else
      code_[at] = static_cast<std::uint16_t>(0xE000 | (halfwords - 1));
  }

  // BL forward over 0-2 instructions.
  void emit_forward_bl() {
    const std::size_t at = code_.size();
    put(0xF000);
    put(0xF800);
    const std::size_t first = code_.size();
    for (unsigned i = 0, n = pick(3); i < n; ++i) emit_one(false);
    code_[at + 1] = static_cast<std::uint16_t>(0xF800 | (code_.size() - first));
  }

  std::mt19937 rng_;
  std::vector<std::uint16_t> code_;
  std::uint32_t sp_ = 0;
};

struct State {
  std::array<std::uint32_t, 16> r{};
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> window;
};

void check(uc_err err, const char* what) {
  ASSERT_EQ(err, UC_ERR_OK) << what << ": " << uc_strerror(err);
}

class CpuDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    open_unicorn();
    sys_.write32(Bus::kFlashBase, kWindow + kWindowBytes);
    sys_.write32(Bus::kFlashBase + 4, kCodeBase | 1);
    sys_.reset();
  }
  void TearDown() override { uc_close(uc_); }

  // Unicorn 2.0.1 crashes in its translation-block chaining after many thousand invalidations of
  // the same code area, so the engine is reopened every few hundred sequences.
  void open_unicorn() {
    if (uc_) uc_close(uc_);
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0), "model");
    check(uc_mem_map(uc_, Bus::kFlashBase, Bus::kFlashSize, UC_PROT_ALL), "map flash");
    check(uc_mem_map(uc_, Bus::kSramBase, 0x1000, UC_PROT_ALL), "map sram");
  }

  void run_ours(const std::vector<std::uint8_t>& code, const State& in, State& out) {
    for (std::size_t i = 0; i < code.size(); i += 2)
      sys_.write16(kCodeBase + static_cast<std::uint32_t>(i),
                   static_cast<std::uint16_t>(code[i] | (code[i + 1] << 8)));
    sys_.write_bytes(kWindow, in.window);
    for (unsigned n = 0; n < 15; ++n) sys_.set_reg(n, in.r[n]);
    sys_.set_reg(kPC, kCodeBase);
    sys_.cpu().set_apsr(in.flags);
    const StopReason r = sys_.run_cycles(1'000'000);
    ASSERT_EQ(r.kind, StopKind::kBreakpoint) << r.describe();
    for (unsigned n = 0; n < 16; ++n) out.r[n] = sys_.reg(n);
    out.flags = sys_.xpsr() & 0xF000'0000;
    out.window.resize(kWindowBytes);
    sys_.read_bytes(kWindow, out.window);
  }

  void run_unicorn(const std::vector<std::uint8_t>& code, std::uint32_t end, const State& in,
                   State& out) {
    check(uc_mem_write(uc_, kCodeBase, code.data(), code.size()), "code");
    check(uc_ctl_remove_cache(uc_, kCodeBase, kCodeBase + kCodeBytes), "cache");
    check(uc_mem_write(uc_, kWindow, in.window.data(), in.window.size()), "window");
    static const int kIds[15] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                 UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                 UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                 UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
    for (unsigned n = 0; n < 15; ++n) {
      int v = static_cast<int>(in.r[n]);
      check(uc_reg_write(uc_, kIds[n], &v), "reg");
    }
    int xpsr = static_cast<int>(in.flags | (1u << 24));
    check(uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr), "xpsr");
    check(uc_emu_start(uc_, kCodeBase | 1, end, 0, 0), "run");
    for (unsigned n = 0; n < 15; ++n) {
      int v = 0;
      check(uc_reg_read(uc_, kIds[n], &v), "reg");
      out.r[n] = static_cast<std::uint32_t>(v);
    }
    int pc = 0;
    check(uc_reg_read(uc_, UC_ARM_REG_PC, &pc), "pc");
    out.r[15] = static_cast<std::uint32_t>(pc);
    check(uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr), "xpsr");
    out.flags = static_cast<std::uint32_t>(xpsr) & 0xF000'0000;
    out.window.resize(kWindowBytes);
    check(uc_mem_read(uc_, kWindow, out.window.data(), kWindowBytes), "window");
  }

  uc_engine* uc_ = nullptr;
  System sys_;
};

std::string listing(const std::vector<std::uint16_t>& code) {
  std::string text;
  std::uint32_t address = kCodeBase;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char line[96];
    const bool wide = is_thumb32_prefix(code[i]) && i + 1 < code.size();
    std::snprintf(line, sizeof line, "  %08x: %s\n", address,
                  disassemble(address, code[i], wide ? code[i + 1] : 0).c_str());
    text += line;
    address += wide ? 4 : 2;
    if (wide) ++i;
  }
  return text;
}

TEST_F(CpuDifferential, RandomSequencesAgreeWithUnicorn) {
  const std::uint64_t budget = instruction_budget();
  std::mt19937 rng(20261220);
  std::uint64_t executed = 0;
  unsigned sequences = 0;
  while (executed < budget) {
    Generator gen(rng());
    const auto program = gen.sequence(40 + rng() % 80);
    const std::uint32_t end = kCodeBase + 2 * static_cast<std::uint32_t>(program.size());
    // The code area: the sequence, a BKPT (our stop; Unicorn stops at its address), then random
    // halfwords for the literal loads to read.
    std::vector<std::uint8_t> code(kCodeBytes);
    for (auto& b : code) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < program.size(); ++i) {
      code[2 * i] = program[i] & 0xFF;
      code[2 * i + 1] = program[i] >> 8;
    }
    code[2 * program.size()] = 0x00;
    code[2 * program.size() + 1] = 0xBE;

    State in;
    for (unsigned n = 0; n < 13; ++n) in.r[n] = rng();
    // A few small and boundary values make the carry/overflow and shift edges common.
    static const std::uint32_t kEdges[] = {0, 1, 31, 32, 33, 0x7FFF'FFFF, 0x8000'0000, 0xFFFF'FFFF};
    for (unsigned n = 0; n < 6; ++n)
      if (rng() % 3 == 0) in.r[n] = kEdges[rng() % 8];
    in.r[7] = kWindow;
    in.r[13] = kWindow + 0x400;
    in.r[14] = rng() | 1;
    in.flags = rng() & 0xF000'0000;
    in.window.resize(kWindowBytes);
    for (auto& b : in.window) b = static_cast<std::uint8_t>(rng());

    if (sequences % 500 == 499) {
      ASSERT_NO_FATAL_FAILURE(open_unicorn());
    }
    const std::uint64_t before = sys_.instructions();
    State ours;
    State theirs;
    ASSERT_NO_FATAL_FAILURE(run_ours(code, in, ours)) << listing(program);
    ASSERT_NO_FATAL_FAILURE(run_unicorn(code, end, in, theirs)) << listing(program);
    executed += sys_.instructions() - before - 1;
    ++sequences;

    bool same = ours.flags == theirs.flags && ours.window == theirs.window;
    for (unsigned n = 0; n < 16; ++n) same = same && ours.r[n] == theirs.r[n];
    if (!same) {
      std::string diff;
      char line[96];
      for (unsigned n = 0; n < 16; ++n) {
        if (ours.r[n] == theirs.r[n]) continue;
        std::snprintf(line, sizeof line, "  r%u: ours 0x%08x unicorn 0x%08x (in 0x%08x)\n", n,
                      ours.r[n], theirs.r[n], n < 15 ? in.r[n] : kCodeBase);
        diff += line;
      }
      if (ours.flags != theirs.flags) {
        std::snprintf(line, sizeof line, "  NZCV: ours 0x%x unicorn 0x%x (in 0x%x)\n",
                      ours.flags >> 28, theirs.flags >> 28, in.flags >> 28);
        diff += line;
      }
      for (unsigned i = 0; i < kWindowBytes; ++i) {
        if (ours.window[i] == theirs.window[i]) continue;
        std::snprintf(line, sizeof line, "  first memory difference at 0x%08x\n", kWindow + i);
        diff += line;
        break;
      }
      FAIL() << "sequence " << sequences << " differs:\n" << diff << listing(program);
    }
  }
  RecordProperty("instructions", static_cast<int>(executed));
  std::printf("compared %llu instructions in %u sequences\n",
              static_cast<unsigned long long>(executed), sequences);
}

}  // namespace
}  // namespace sim
