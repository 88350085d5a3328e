// TIM1, the advanced-control timer of the STM32G070, as the PWM path uses it: the edge-aligned
// up/down counter with PSC (loaded at the update), ARR (preloaded with ARPE) and the repetition
// counter, channel 1 output compare with CCR1 preload (OC1PE) and the modes frozen, active,
// inactive, toggle, forced and PWM 1/2, CC1E/CC1P polarity and the main output enable (MOE, set
// at the update by AOE). OC1 drives PA8 through AF2. Per period the model schedules at most the
// overflow and the compare match, so PWM edges cost two events per period, never one per count.
//
// Interrupts: UIF on TIM1_BRK_UP_TRG_COM (IRQ 13), CC1IF on TIM1_CC (IRQ 14).
// Model choices: while MOE and CC1E are set OC1 drives OC1REF xor CC1P; with MOE set, CC1E clear
// and OSSR set it drives the inactive level CC1P; with MOE clear, OSSI and CC1E set it drives the
// idle level OIS1; otherwise it leaves the pin to the GPIO (the pad floats). Dead time has no
// effect without the complementary output. Channels 2-6 store their registers but make no compare
// events; their interrupt enables, the complementary output, centre-aligned counting, slave
// modes, input capture, DMA and the extended OC1M modes are tagged or reported. Break inputs are
// not connected on this board, so the break fields are stored and have no effect. Writes are 16
// or 32 bits wide (8-bit writes are dropped and reported); reads take any width.
#pragma once

#include <functional>
#include <vector>

#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/periph/time_base.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Tim1 : public RegisterDevice {
 public:
  enum : std::uint32_t {
    CR1 = 0x00,
    CR2 = 0x04,
    SMCR = 0x08,
    DIER = 0x0C,
    SR = 0x10,
    EGR = 0x14,
    CCMR1 = 0x18,
    CCMR2 = 0x1C,
    CCER = 0x20,
    CNT = 0x24,
    PSC = 0x28,
    ARR = 0x2C,
    RCR = 0x30,
    CCR1 = 0x34,
    CCR2 = 0x38,
    CCR3 = 0x3C,
    CCR4 = 0x40,
    BDTR = 0x44,
    DCR = 0x48,
    DMAR = 0x4C,
    OR1 = 0x50,
    CCMR3 = 0x54,
    CCR5 = 0x58,
    CCR6 = 0x5C,
    AF1 = 0x60,
    AF2 = 0x64,
    TISEL = 0x68
  };
  static constexpr std::uint32_t kBase = 0x4001'2C00;
  static constexpr unsigned kUpdateIrq = 13;
  static constexpr unsigned kCompareIrq = 14;

  explicit Tim1(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(base_, overflow_event_, match_event_, oc1_, update_irq_, compare_irq_, psc_active_,
            arr_active_, ccr1_active_, repetition_, ref_, match_armed_);
  }

  Signal<Drive>& oc1() { return oc1_; }
  Signal<bool>& update_irq_line() { return update_irq_; }
  Signal<bool>& compare_irq_line() { return compare_irq_; }
  // Told at each counter period boundary: true when a period starts (overflow, counter start,
  // UG while counting), false when the counter stops.
  void on_period(std::function<void(bool)> listener) {
    period_listeners_.push_back(std::move(listener));
  }

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  bool read_steady(std::uint32_t offset) const override { return offset != CNT; }
  // A compare value written through preload (OC1PE) waits in CCR1 for the update event.
  bool write_steady(std::uint32_t offset) const override {
    return offset == CCR1 && (reg(CCMR1) & bit(3)) != 0;
  }

 private:
  void write_cr1(std::uint32_t value, std::uint32_t lanes);
  void write_egr(std::uint32_t strobes);
  void write_ccmr1(std::uint32_t value, std::uint32_t lanes);
  void overflow();
  void compare_match();
  void update_event(bool by_software);
  void period_start();
  void configure_base();
  void evaluate_pwm();
  void schedule();
  void update_pins();
  void update_irq();
  void tell_period(bool running);
  unsigned oc1_mode() const;
  bool down() const { return (reg(CR1) & bit(4)) != 0; }

  TimeBase base_;
  EventSlot overflow_event_;
  EventSlot match_event_;
  Signal<Drive> oc1_;
  Signal<bool> update_irq_;
  Signal<bool> compare_irq_;
  std::vector<std::function<void(bool)>> period_listeners_;
  std::uint32_t psc_active_ = 0;
  std::uint32_t arr_active_ = 0xFFFF;
  std::uint32_t ccr1_active_ = 0;
  std::uint32_t repetition_ = 0;
  bool ref_ = false;          // OC1REF
  bool match_armed_ = false;  // the compare match of this period is still to come
};

}  // namespace sim
