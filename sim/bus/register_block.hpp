// The common frame of every register-level device, the STM32 peripherals and the core's system
// devices alike: a constexpr table of registers (offset, name, reset value and which bits are rw,
// r, rs, rc_w1, rc_w0 or write-only), byte-lane handling for narrow accesses, an enable gate (the
// RCC clock of a peripheral) and the once-only reports of everything the chip would do silently.
// A device supplies the side effects in read_register() and write_register().
//
// Rules shared by every device (written once here):
// - Reads of any width return the addressed lanes of the 32-bit register; on a word-only block
//   (the Cortex-M0+ system devices, ARMv6-M B3.1) an access of another width faults.
// - Writes of a width the peripheral does not take are dropped and reported (the reference
//   manual leaves them undefined; a dropped write is the conservative reading).
// - While the RCC enable bit of the peripheral is clear its registers read 0 and ignore writes,
//   as on the chip, and the simulator reports the access once per register as a misuse.
// - Offsets without a register read 0 and ignore writes (reserved on the chip) and are reported
//   once as unmodelled. Tagged bits are stored, but setting them away from their reset value
//   changes behaviour this model does not implement, so that is reported once per register.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/bus/device.hpp"
#include "sim/bus/diagnostics.hpp"

namespace sim {

constexpr std::uint32_t bit(unsigned n) {
  return 1u << n;
}
constexpr std::uint32_t bits(unsigned hi, unsigned lo) {
  const std::uint32_t upper = hi >= 31 ? 0xFFFF'FFFFu : (1u << (hi + 1)) - 1;
  return upper & ~((1u << lo) - 1);
}
constexpr std::uint32_t field(std::uint32_t value, unsigned hi, unsigned lo) {
  return (value & bits(hi, lo)) >> lo;
}

// A named field of a register, for reports: `CFGR2.OVSE` instead of a bit mask.
struct BitField {
  const char* name;
  std::uint32_t mask;
};

struct RegisterLayout {
  std::uint32_t offset = 0;
  const char* name = "";
  std::uint32_t reset = 0;
  std::uint32_t rw = 0;                   // read/write
  std::uint32_t r = 0;                    // read-only, set and cleared by hardware
  std::uint32_t rs = 0;                   // software sets by writing 1, hardware clears
  std::uint32_t w1c = 0;                  // rc_w1: cleared by writing 1
  std::uint32_t w0c = 0;                  // rc_w0: cleared by writing 0
  std::uint32_t w = 0;                    // write-only (strobes, set/reset registers): reads 0
  std::uint32_t tagged = 0;               // rw bits stored without their effect being modelled
  std::span<const BitField> fields = {};  // names of the tagged fields, when the model gives them
};

// Bus widths a peripheral takes for writes, as a mask of access sizes in bytes.
constexpr unsigned kBytes = 1, kHalfwords = 2, kWords = 4;
constexpr unsigned kAnyWidth = kBytes | kHalfwords | kWords;

// How a block takes accesses of widths it does not support.
enum class OtherWidths { kDropWrites, kFault };

class RegisterBlock : public Device {
 public:
  RegisterBlock(const char* name, std::span<const RegisterLayout> table, std::uint32_t size,
                Diagnostics& diagnostics, unsigned write_widths = kAnyWidth,
                OtherWidths other_widths = OtherWidths::kDropWrites);

  const char* name() const override { return name_; }
  bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) final;
  bool write(std::uint32_t offset, unsigned size, std::uint32_t value) final;
  // A debugger's look: as read() answers, from peek_register(), unreported.
  std::optional<std::uint32_t> peek(std::uint32_t offset, unsigned size) final;
  // For the access just made: reads ask read_steady(); a write is steady when write_steady() says
  // the register holds all its effect and the write left the register as it was.
  bool steady(std::uint32_t offset, unsigned size, bool write) const final;
  // Registers back to their reset values; models call this first from their own reset().
  void reset() override;
  // Registers; models add their own fields (snapshots of the machine).
  void state(StateArchive& archive) override { archive(regs_); }

  // Gates the registers with an RCC enable bit; without a gate the clock is always on.
  void set_clock_gate(const std::uint32_t* enable_register, std::uint32_t mask);
  bool clock_on() const { return gate_ == nullptr || (*gate_ & gate_mask_) != 0; }
  std::uint32_t size() const { return size_; }
  std::span<const RegisterLayout> registers() const { return table_; }

  // Register contents as the model holds them (no side effects, no gate): for tests and tools.
  std::uint32_t peek(std::uint32_t offset) const { return regs_[slot(offset)]; }

 protected:
  // `offset` is word-aligned; `stored` is the register content with write-only bits masked.
  virtual std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) {
    (void)offset;
    return stored;
  }
  // The debugger's look at a register (Device::peek): what read_register() would return, with
  // nothing in the machine changed; nothing where the read itself changes the chip (it pops a
  // FIFO, clears a flag). The default, the stored contents, is right where read_register() returns
  // them: a block that computes a register on read answers for it here too (the test that looks
  // at every register of the running board against a real read catches one that does not).
  virtual std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) {
    (void)offset;
    return stored;
  }
  // Runs `look` and puts every field of the block back as it was (state()): for a look that must
  // bring lazily kept state up to now first. `look` may change nothing outside the block.
  template <typename Look>
  auto with_state_kept(Look look) {
    StateArchive saved;
    state(saved);
    auto result = look();
    StateArchive back(saved.bytes());
    state(back);
    return result;
  }
  // `lanes` has ones in the bits the access writes. Returning false makes the access fault.
  virtual bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
    store(offset, value, lanes);
    return true;
  }

  // Fast-forward's questions about the access just made at the word `offset` (see
  // Device::steady). A plain read returns stored contents, which change only through writes and
  // the model's own events, so the default is true: a model whose read_register() has side
  // effects or derives the value from time must answer for those registers itself. Writes default
  // to false; a model answers true where the register's content is the write's whole effect.
  virtual bool read_steady(std::uint32_t offset) const {
    (void)offset;
    return true;
  }
  virtual bool write_steady(std::uint32_t offset) const {
    (void)offset;
    return false;
  }

  // The generic update by access type; `protect` names rw bits the write may not change now.
  // Returns the value before the write.
  std::uint32_t store(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes,
                      std::uint32_t protect = 0);
  bool has_register(std::uint32_t offset) const {
    return offset < size_ && index_[offset >> 2] != kNone;
  }
  // The register's content, or 0 where this instance has no such register.
  std::uint32_t reg_or_zero(std::uint32_t offset) const {
    return has_register(offset) ? regs_[slot(offset)] : 0;
  }
  std::uint32_t& reg(std::uint32_t offset) { return regs_[slot(offset)]; }
  std::uint32_t reg(std::uint32_t offset) const { return regs_[slot(offset)]; }
  const RegisterLayout& layout(std::uint32_t offset) const { return table_[slot(offset)]; }

  // Once-only reports, keyed by model, offset and text.
  void report(std::uint32_t offset, const std::string& what);
  // A write tried to change bits the chip does not let change now: report and say which.
  void report_protected(std::uint32_t offset, const std::string& why);

  Diagnostics& diagnostics_;

 private:
  unsigned slot(std::uint32_t offset) const { return index_[offset >> 2]; }

  const char* name_;
  std::span<const RegisterLayout> table_;
  std::uint32_t size_;
  unsigned write_widths_;
  OtherWidths other_widths_;
  std::vector<std::uint32_t> regs_;
  std::vector<std::uint16_t> index_;  // offset / 4 -> table position, kNone for reserved offsets
  const std::uint32_t* gate_ = nullptr;
  std::uint32_t gate_mask_ = 0;
  std::uint32_t before_write_ = 0;  // the register the last write went to, as it was before

  static constexpr std::uint16_t kNone = 0xFFFF;
};

}  // namespace sim
