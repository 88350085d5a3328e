// TIM6, the basic timer of the STM32G070 (TIM7 has the same layout): an up-counter on the timer
// clock with PSC and ARR, update events at overflow or by EGR.UG, UIF and its interrupt (IRQ 17).
// The counter is derived from time; only the overflow is an event.
//
// UG re-initialises counter and prescaler and, unless UDIS, loads PSC (and ARR when ARPE) and
// sets UIF unless URS. With OPM the counter stops at the update that ends a period. TRGO (CR2.MMS)
// has no listener on this board; UDE is tagged (no DMA). Writes are 16 or 32 bits wide (8-bit
// writes are dropped and reported); reads take any width.
#pragma once

#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/periph/time_base.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Tim6 : public RegisterDevice {
 public:
  enum : std::uint32_t {
    CR1 = 0x00,
    CR2 = 0x04,
    DIER = 0x0C,
    SR = 0x10,
    EGR = 0x14,
    CNT = 0x24,
    PSC = 0x28,
    ARR = 0x2C
  };
  static constexpr std::uint32_t kBase = 0x4000'1000;
  static constexpr unsigned kIrq = 17;

  explicit Tim6(PeriphContext context, const char* name = "TIM6");
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(base_, overflow_event_, irq_, psc_active_, arr_active_);
  }
  Signal<bool>& irq() { return irq_; }

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  bool read_steady(std::uint32_t offset) const override { return offset != CNT; }

 private:
  void overflow();
  void update_event(bool by_software);
  void schedule();
  void update_irq();
  bool arpe() const { return (reg(CR1) & bit(7)) != 0; }

  TimeBase base_;
  EventSlot overflow_event_;
  Signal<bool> irq_;
  std::uint32_t psc_active_ = 0;
  std::uint32_t arr_active_ = 0xFFFF;
};

}  // namespace sim
