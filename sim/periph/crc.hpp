// CRC of the STM32G070: a programmable CRC unit. DR takes data items of 8, 16 or 32 bits (the
// access width is the item size) and reads the current CRC; CR sets the polynomial size (32, 16, 8
// or 7 bits), the input bit reversal (none, by byte, by half-word, by word) and the output
// reversal, and RESET loads DR from INIT; POL is the polynomial, IDR a free scratch register.
// The computation is the MSB-first shift register of the manual with no final XOR.
//
// Model choices (docs/hardware/crc.md): a result reads back at once (the chip stalls a read that
// follows a write by its few AHB cycles of computation; nothing here depends on them); writing
// INIT also loads DR; REV_OUT reverses the POLYSIZE low bits; an input reversal coarser than the
// item reverses the item as a whole.
#pragma once

#include "sim/periph/register_device.hpp"

namespace sim {

class Crc : public RegisterDevice {
 public:
  enum : std::uint32_t { DR = 0x00, IDR = 0x04, CR = 0x08, INIT = 0x10, POL = 0x14 };

  explicit Crc(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(crc_);
  }

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  unsigned width() const;  // POLYSIZE in bits
  std::uint32_t mask() const;
  void feed(std::uint32_t item, unsigned bits);

  std::uint32_t crc_ = 0xFFFF'FFFF;
};

}  // namespace sim
