// EXTI of the STM32G070, GPIO lines 0-15: EXTICR selects the port of each line, RTSR1/FTSR1 arm
// the edges that set RPR1/FPR1, SWIER1 makes a software rising edge, IMR1 unmasks a pending line
// to the NVIC through EXTI0_1 (IRQ 5), EXTI2_3 (IRQ 6) and EXTI4_15 (IRQ 7). EXTI has no RCC
// clock enable; it sees pin edges whatever the GPIO clocks.
//
// Model choices: changing EXTICR does not itself make an edge. The direct lines 16-31 have no
// sources here; EMR1 (wake-up events) is tagged.
#pragma once

#include <array>

#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"

namespace sim {

class Exti : public RegisterDevice {
 public:
  enum : std::uint32_t {
    RTSR1 = 0x00,
    FTSR1 = 0x04,
    SWIER1 = 0x08,
    RPR1 = 0x0C,
    FPR1 = 0x10,
    EXTICR1 = 0x60,
    EXTICR2 = 0x64,
    EXTICR3 = 0x68,
    EXTICR4 = 0x6C,
    IMR1 = 0x80,
    EMR1 = 0x84
  };
  static constexpr std::uint32_t kBase = 0x4002'1800;
  // The three NVIC inputs and their IRQ numbers.
  enum Group : unsigned { kLines0To1 = 0, kLines2To3 = 1, kLines4To15 = 2 };
  static constexpr unsigned kIrq[3] = {5, 6, 7};

  explicit Exti(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(irqs_);
    for (auto& l : lines_) archive(l);
  }

  // A pin of port `port_code` (A 0 … F 5) changed level.
  void pin_changed(unsigned port_code, unsigned line, bool level);
  Signal<bool>& irq(Group group) { return irqs_[group]; }
  // The level of the pin line n follows (EXTICR), for the blocks that take EXTI lines as
  // triggers (DMAMUX, the ADC's EXTI11); they choose their own edges.
  Signal<bool>& line(unsigned n) { return lines_[n]; }

 protected:
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  unsigned selected_port(unsigned line) const;
  void update_irq();

  std::array<Signal<bool>, 3> irqs_;
  std::array<Signal<bool>, 16> lines_;
};

}  // namespace sim
