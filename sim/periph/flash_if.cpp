#include "sim/periph/flash_if.hpp"

#include <string>

namespace sim {

namespace {

constexpr std::uint32_t kLatency = bits(2, 0), kPrften = bit(8), kIcen = bit(9);
constexpr std::uint32_t kLock = bit(31), kOptLock = bit(30);
constexpr std::uint32_t kOperations =
    bit(0) | bit(1) | bit(2) | bit(13) | bit(15) | bit(16) | bit(17) | bit(18) | bit(27);
constexpr std::uint32_t kKey1 = 0x4567'0123, kKey2 = 0xCDEF'89AB;
constexpr std::uint32_t kOptKey1 = 0x0819'2A3B, kOptKey2 = 0x4C5D'6E7F;

constexpr RegisterLayout kRegisters[] = {
    {.offset = FlashInterface::ACR,
     .name = "ACR",
     .reset = 0x0000'0600,
     .rw = kLatency | bit(8) | bit(9) | bit(11) | bit(16) | bit(18),
     .r = bit(10)},
    {.offset = FlashInterface::KEYR, .name = "KEYR", .reset = 0, .w = 0xFFFF'FFFF},
    {.offset = FlashInterface::OPTKEYR, .name = "OPTKEYR", .reset = 0, .w = 0xFFFF'FFFF},
    {.offset = FlashInterface::SR,
     .name = "SR",
     .reset = 0,
     .r = bits(18, 16),
     .w1c = (bits(9, 0) & ~bit(2)) | bit(15)},
    {.offset = FlashInterface::CR,
     .name = "CR",
     .reset = kLock | kOptLock,
     .rw = bits(12, 3) | bit(24) | bit(25),
     .rs = kLock | kOptLock,
     .tagged = kOperations},
    {.offset = FlashInterface::ECCR,
     .name = "ECCR",
     .reset = 0,
     .rw = bit(24),
     .r = bits(13, 0) | bit(20),
     .w1c = bit(30) | bit(31)},
    {.offset = FlashInterface::OPTR, .name = "OPTR", .reset = 0xFFFF'FEAA, .r = 0xFFFF'FFFF},
};

unsigned required_latency(std::uint32_t hclk_hz) {
  if (hclk_hz <= 24'000'000) return 0;
  if (hclk_hz <= 48'000'000) return 1;
  return 2;
}

}  // namespace

FlashInterface::FlashInterface(PeriphContext context)
    : RegisterDevice("FLASH", kRegisters, 0x400, context) {
  clocks_.on_change([this](const ClockState& state) { check_latency(state); });
}

void FlashInterface::reset() {
  RegisterDevice::reset();
  key_step_ = opt_key_step_ = 0;
  key_error_ = false;
  publish_latency();
}

bool FlashInterface::write_register(std::uint32_t offset, std::uint32_t value,
                                    std::uint32_t lanes) {
  switch (offset) {
    case ACR:
      store(ACR, value, lanes);
      if (field(reg(ACR), 2, 0) > 2) report(ACR, "LATENCY above 2 wait states is reserved");
      publish_latency();
      check_latency(clocks_.state());
      return true;
    case KEYR: {
      if (key_error_ || (reg(CR) & kLock) == 0) {
        key_error_ = true;
        report(KEYR, "key written out of sequence: FLASH_CR locked until reset, bus error");
        return false;
      }
      const std::uint32_t expected = key_step_ == 0 ? kKey1 : kKey2;
      if ((value & lanes) != expected || lanes != 0xFFFF'FFFFu) {
        key_error_ = true;
        report(KEYR, "wrong key: FLASH_CR locked until reset, bus error");
        return false;
      }
      if (++key_step_ == 2) {
        reg(CR) &= ~kLock;
        key_step_ = 0;
      }
      return true;
    }
    case OPTKEYR: {
      const std::uint32_t expected = opt_key_step_ == 0 ? kOptKey1 : kOptKey2;
      if ((reg(CR) & kLock) != 0 || (reg(CR) & kOptLock) == 0 || (value & lanes) != expected) {
        report(OPTKEYR, "wrong option key or FLASH_CR locked: bus error");
        return false;
      }
      if (++opt_key_step_ == 2) {
        reg(CR) &= ~kOptLock;
        opt_key_step_ = 0;
      }
      return true;
    }
    case CR:
      if ((reg(CR) & kLock) != 0) {
        report_protected(CR, "FLASH_CR is locked (unlock through KEYR first)");
        return true;
      }
      store(CR, value, lanes);
      return true;
    case OPTR:
      report(OPTR, "option byte programming is not modelled (write ignored)");
      return true;
    default:
      store(offset, value, lanes);
      return true;
  }
}

void FlashInterface::publish_latency() {
  ClockState next = clocks_.state();
  next.flash_latency = field(reg(ACR), 2, 0);
  next.flash_cache = (reg(ACR) & kIcen) != 0;
  next.flash_prefetch = (reg(ACR) & kPrften) != 0;
  clocks_.set(next);
}

void FlashInterface::check_latency(const ClockState& clocks) {
  const unsigned needed = required_latency(clocks.hclk_hz);
  if (clocks.flash_latency < needed)
    report(ACR, "LATENCY " + std::to_string(clocks.flash_latency) + " is too low for HCLK " +
                    std::to_string(clocks.hclk_hz) + " Hz (needs " + std::to_string(needed) +
                    "): the chip would read wrong data from flash");
}

}  // namespace sim
