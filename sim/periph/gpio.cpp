#include "sim/periph/gpio.hpp"

#include <stdexcept>

namespace sim {

namespace {

constexpr std::uint32_t kLckk = bit(16);

#define GPIO_REGISTERS(moder, ospeedr, pupdr)                                              \
  {                                                                                        \
    {.offset = Gpio::MODER, .name = "MODER", .reset = moder, .rw = 0xFFFF'FFFF},           \
        {.offset = Gpio::OTYPER, .name = "OTYPER", .reset = 0, .rw = bits(15, 0)},         \
        {.offset = Gpio::OSPEEDR, .name = "OSPEEDR", .reset = ospeedr, .rw = 0xFFFF'FFFF}, \
        {.offset = Gpio::PUPDR, .name = "PUPDR", .reset = pupdr, .rw = 0xFFFF'FFFF},       \
        {.offset = Gpio::IDR, .name = "IDR", .reset = 0, .r = bits(15, 0)},                \
        {.offset = Gpio::ODR, .name = "ODR", .reset = 0, .rw = bits(15, 0)},               \
        {.offset = Gpio::BSRR, .name = "BSRR", .reset = 0, .w = 0xFFFF'FFFF},              \
        {.offset = Gpio::LCKR, .name = "LCKR", .reset = 0, .r = kLckk | bits(15, 0)},      \
        {.offset = Gpio::AFRL, .name = "AFRL", .reset = 0, .rw = 0xFFFF'FFFF},             \
        {.offset = Gpio::AFRH, .name = "AFRH", .reset = 0, .rw = 0xFFFF'FFFF},             \
        {.offset = Gpio::BRR, .name = "BRR", .reset = 0, .w = bits(15, 0)},                \
  }

// PA13 (SWDIO) and PA14 (SWCLK) leave reset in alternate mode with their pulls.
constexpr RegisterLayout kPortA[] = GPIO_REGISTERS(0xEBFF'FFFF, 0x0C00'0000, 0x2400'0000);
constexpr RegisterLayout kPortOther[] = GPIO_REGISTERS(0xFFFF'FFFF, 0, 0);
#undef GPIO_REGISTERS

const char* port_name(char port) {
  switch (port) {
    case 'A':
      return "GPIOA";
    case 'B':
      return "GPIOB";
    case 'C':
      return "GPIOC";
    case 'D':
      return "GPIOD";
    case 'F':
      return "GPIOF";
    default:
      throw std::invalid_argument("no such GPIO port on the STM32G070");
  }
}

// Two bits per pin in MODER, OSPEEDR, PUPDR.
std::uint32_t pairs(std::uint32_t pins) {
  std::uint32_t mask = 0;
  for (unsigned n = 0; n < 16; ++n)
    if (pins & bit(n)) mask |= 3u << (2 * n);
  return mask;
}

std::uint32_t nibbles(std::uint32_t pins) {
  std::uint32_t mask = 0;
  for (unsigned n = 0; n < 8; ++n)
    if (pins & bit(n)) mask |= 0xFu << (4 * n);
  return mask;
}

}  // namespace

Gpio::Gpio(char port, PeriphContext context)
    : RegisterDevice(port_name(port),
                     port == 'A' ? std::span<const RegisterLayout>(kPortA)
                                 : std::span<const RegisterLayout>(kPortOther),
                     0x400, context),
      port_(port) {
  for (unsigned n = 0; n < 16; ++n) pins_[n].set(resolve(n));
}

void Gpio::reset() {
  RegisterDevice::reset();
  lock_step_ = 0;
  lock_pins_ = 0;
  locked_ = false;
  update_pins();
}

unsigned Gpio::alternate(unsigned n) const {
  const std::uint32_t afr = n < 8 ? reg(AFRL) : reg(AFRH);
  return field(afr, 4 * (n % 8) + 3, 4 * (n % 8));
}

void Gpio::drive_external(unsigned n, std::optional<bool> level) {
  external_[n] = level;
  update_pin(n);
}

void Gpio::connect_af_output(unsigned n, unsigned af, Signal<Drive>& source) {
  af_outputs_[n][af] = &source;
  source.connect([this, n](const Drive&) { update_pin(n); });
  update_pin(n);
}

void Gpio::connect_af_input(unsigned n, unsigned af, std::function<void(bool)> sink, bool idle) {
  af_inputs_.push_back(AfInput{n, af, idle, idle, std::move(sink)});
  update_af_input(af_inputs_.back());
}

bool Gpio::resolve(unsigned n) const {
  const unsigned pull = field(reg(PUPDR), 2 * n + 1, 2 * n);
  const bool open_drain = (reg(OTYPER) & bit(n)) != 0;
  const auto undriven = [&] { return external_[n] ? *external_[n] : pull == 1; };
  switch (mode(n)) {
    case kInput:
      return undriven();
    case kOutput: {
      const bool out = (reg(ODR) & bit(n)) != 0;
      return open_drain && out ? undriven() : out;
    }
    case kAlternate: {
      const unsigned af = alternate(n);
      const Signal<Drive>* source = af < 8 ? af_outputs_[n][af] : nullptr;
      if (source == nullptr || !source->value().enabled) return undriven();
      const bool out = source->value().level;
      return open_drain && out ? undriven() : out;
    }
    case kAnalog:
    default:
      return external_[n].value_or(false);
  }
}

void Gpio::update_af_input(AfInput& input) {
  const bool connected = mode(input.pin) == kAlternate && alternate(input.pin) == input.af;
  const bool level = connected ? pins_[input.pin].value() : input.idle;
  if (level == input.last) return;
  input.last = level;
  input.sink(level);
}

void Gpio::update_pin(unsigned n) {
  pins_[n].set(resolve(n));
  for (auto& input : af_inputs_)
    if (input.pin == n) update_af_input(input);
}

void Gpio::update_pins() {
  for (unsigned n = 0; n < 16; ++n) pins_[n].set(resolve(n));
  for (auto& input : af_inputs_) update_af_input(input);
}

std::uint32_t Gpio::read_register(std::uint32_t offset, std::uint32_t stored) {
  switch (offset) {
    case IDR: {
      std::uint32_t idr = 0;
      for (unsigned n = 0; n < 16; ++n)
        if (mode(n) != kAnalog && pins_[n].value()) idr |= bit(n);
      return idr;
    }
    case LCKR:
      if (lock_step_ == 3) {
        locked_ = true;
        lock_step_ = 0;
        reg(LCKR) = lock_pins_ | kLckk;
      }
      return reg(LCKR);
    default:
      return stored;
  }
}

// IDR is computed without side effects; the LCKR read that ends the lock sequence locks the port.
std::optional<std::uint32_t> Gpio::peek_register(std::uint32_t offset, std::uint32_t stored) {
  if (offset == LCKR && lock_step_ == 3) return std::nullopt;
  return read_register(offset, stored);
}

std::uint32_t Gpio::locked_bits(std::uint32_t offset) const {
  if (!locked_) return 0;
  const std::uint32_t pins = reg(LCKR) & bits(15, 0);
  switch (offset) {
    case MODER:
    case OSPEEDR:
    case PUPDR:
      return pairs(pins);
    case OTYPER:
      return pins;
    case AFRL:
      return nibbles(pins & 0xFF);
    case AFRH:
      return nibbles(pins >> 8);
    default:
      return 0;
  }
}

void Gpio::write_lckr(std::uint32_t value, std::uint32_t lanes) {
  if (locked_) {
    report_protected(LCKR, "the configuration is locked until reset");
    return;
  }
  const bool lckk = (value & kLckk) != 0;
  const std::uint32_t pins = value & bits(15, 0);
  const bool whole = lanes == 0xFFFF'FFFFu;
  if (whole && lckk && lock_step_ == 0) {
    lock_step_ = 1;
  } else if (whole && !lckk && lock_step_ == 1 && pins == lock_pins_) {
    lock_step_ = 2;
  } else if (whole && lckk && lock_step_ == 2 && pins == lock_pins_) {
    lock_step_ = 3;
  } else {
    lock_step_ = whole && lckk ? 1 : 0;
  }
  lock_pins_ = pins;
  reg(LCKR) = pins;
}

bool Gpio::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case BSRR: {
      const std::uint32_t set = value & lanes & 0xFFFF;
      const std::uint32_t clear = (value & lanes) >> 16;
      reg(ODR) = (reg(ODR) & ~clear) | set;
      break;
    }
    case BRR:
      reg(ODR) &= ~(value & lanes & 0xFFFF);
      break;
    case LCKR:
      write_lckr(value, lanes);
      return true;
    default: {
      const std::uint32_t protect = locked_bits(offset);
      if (((value ^ reg(offset)) & lanes & protect) != 0)
        report_protected(offset, "the pin configuration is locked by LCKR");
      store(offset, value, lanes, protect);
      break;
    }
  }
  update_pins();
  return true;
}

}  // namespace sim
