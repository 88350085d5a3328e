// A GPIO port of the STM32G070 (ports A, B, C, D and F on the IOPORT bus). Each pin's level follows
// its mode: an output drives ODR (open-drain releases a 1), an alternate function drives what the
// selected peripheral output drives, an input follows the external drive or else its pull, and an
// analogue pin is cut off from IDR. Pin levels are signals for EXTI, the peripherals' alternate
// inputs and the board.
//
// Model choices: a pin that nothing drives and no pull holds reads 0. The chip wins over an
// external drive on an output pin. BSy wins over BRy in one BSRR write. The LCKR key sequence
// (LCKK 1, 0, 1 with the same LCKy, then a read) locks the configuration of the pins named until
// reset. Ports take 8-, 16- and 32-bit accesses. All 16 pins exist on every port.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"

namespace sim {

class Gpio : public RegisterDevice {
 public:
  enum : std::uint32_t {
    MODER = 0x00,
    OTYPER = 0x04,
    OSPEEDR = 0x08,
    PUPDR = 0x0C,
    IDR = 0x10,
    ODR = 0x14,
    BSRR = 0x18,
    LCKR = 0x1C,
    AFRL = 0x20,
    AFRH = 0x24,
    BRR = 0x28
  };
  enum Mode : unsigned { kInput = 0, kOutput = 1, kAlternate = 2, kAnalog = 3 };

  // Port number as EXTICR and IOPENR count them: A 0, B 1, C 2, D 3, F 5.
  static constexpr unsigned port_code(char port) { return static_cast<unsigned>(port - 'A'); }

  Gpio(char port, PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(pins_, external_, lock_step_, lock_pins_, locked_);
    for (AfInput& input : af_inputs_) archive(input.last);
  }

  char port() const { return port_; }
  Signal<bool>& pin(unsigned n) { return pins_[n]; }
  bool level(unsigned n) const { return pins_[n].value(); }
  Mode mode(unsigned n) const { return static_cast<Mode>(field(reg(MODER), 2 * n + 1, 2 * n)); }
  unsigned alternate(unsigned n) const;

  // The board side: drive a pin from outside (nullopt = not driven). Kept across chip resets.
  void drive_external(unsigned n, std::optional<bool> level);
  // A peripheral output reaching pin `n` when its AFR selects `af`.
  void connect_af_output(unsigned n, unsigned af, Signal<Drive>& source);
  // A peripheral input fed from pin `n` while the pin is in alternate mode with `af`; otherwise
  // the peripheral sees `idle`. The sink is told only of changes.
  void connect_af_input(unsigned n, unsigned af, std::function<void(bool)> sink, bool idle = true);

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  bool read_steady(std::uint32_t offset) const override { return offset != LCKR; }

 private:
  struct AfInput {
    unsigned pin;
    unsigned af;
    bool idle;
    bool last;
    std::function<void(bool)> sink;
  };

  bool resolve(unsigned n) const;
  void update_pins();
  void update_pin(unsigned n);
  void update_af_input(AfInput& input);
  std::uint32_t locked_bits(std::uint32_t offset) const;
  void write_lckr(std::uint32_t value, std::uint32_t lanes);

  char port_;
  std::array<Signal<bool>, 16> pins_;
  std::array<std::optional<bool>, 16> external_;
  std::array<std::array<Signal<Drive>*, 8>, 16> af_outputs_{};
  std::vector<AfInput> af_inputs_;
  unsigned lock_step_ = 0;
  std::uint32_t lock_pins_ = 0;
  bool locked_ = false;
};

}  // namespace sim
