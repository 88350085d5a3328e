// WWDG of the STM32G070: the window watchdog, a 7-bit down-counter T in CR on PCLK / 4096 /
// 2^WDGTB. Once activated (WDGA, cleared only by a reset) it resets the chip (WWDGRSTF) when T
// falls from 0x40 to 0x3F, when CR is written while T is above the window W (a refresh too
// early), and when software writes T with bit 6 clear. At T = 0x40 it sets EWIF, the early-wakeup
// interrupt (IRQ 0) when EWI is set. Nothing ticks: T is derived from the time of the last CR
// write, and one event is scheduled for the next of EWIF and the reset.
//
// Model choices (docs/hardware/wwdg.md): the prescaler's phase starts at each CR write; before
// WDGA is set the counter runs (and wraps from 0 to 0x7F) but sets no flag; the counter stands
// still while the core is halted by a debugger, since no simulated time passes then.
#pragma once

#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Wwdg : public RegisterDevice {
 public:
  enum : std::uint32_t { CR = 0x00, CFR = 0x04, SR = 0x08 };

  explicit Wwdg(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(event_, irq_, anchor_time_, anchor_value_, tick_);
  }

  // The early-wakeup interrupt line (EWIF and EWI).
  Signal<bool>& irq() { return irq_; }
  // T now.
  std::uint32_t counter() const;

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  // CR reads the counter, which follows time.
  bool read_steady(std::uint32_t offset) const override { return offset != CR; }

 private:
  bool activated() const;
  Picos tick() const;  // one count of T at the current PCLK and WDGTB
  void rebase();       // the counter's value now becomes the anchor
  void schedule();
  void counted_down();
  void update_irq();

  EventSlot event_;
  Signal<bool> irq_;
  Picos anchor_time_ = 0;
  std::uint32_t anchor_value_ = 0x7F;
  Picos tick_ = 0;
};

}  // namespace sim
