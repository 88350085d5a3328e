// The STM32G070 timer family (RM0454 §19 advanced-control TIM1, §20 general-purpose TIM3, §21
// TIM14, §22 TIM15/16/17, §23 basic TIM6/7): one model built from the parts the manual shares —
// the time-base unit (counter, prescaler, auto-reload, repetition counter), up to four
// capture/compare channels with their output stage (polarity, complementary output with dead
// time, the MOE/OSSI/OSSR gate and the break input), the master mode (TRGO, TRGO2), the slave
// modes on the timer's own inputs (reset, gated, trigger, external clock, encoder) and the DMA
// requests. A `TimShape` says which parts an instance has, as the manual's feature tables do;
// the registers of the parts it lacks are absent from its table.
//
// Nothing ticks: the counter is derived from time (`TimeBase`), and per period the model
// schedules the overflow and, for each channel whose compare match is observable (an output
// mode that moves OCxREF, an enabled interrupt or DMA request, the compare pulse on TRGO), the
// match. A channel in frozen mode with nothing enabled raises CCxIF lazily: the flag is settled
// when SR is read and at each overflow, so the idle channels of TIM1 cost no events.
//
// Model choices (the manual leaves them open or the facts mark them unconfirmed): in
// up-counting a CNT above ARR counts on to 0xFFFF and wraps to 0; the input filters (ICxF, ETF,
// BKF) and the dead-time clock division take no time beyond t_DTS; centre-aligned counting, the
// internal trigger inputs ITR0-3 and the external trigger input ETR are stored and reported
// (nothing on this board drives them); channels 5 and 6 of TIM1 store CCR5/CCR6 and make no
// events. Writes are 16 or 32 bits wide (8-bit writes are dropped and reported); reads take
// any width.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/periph/dma_request.hpp"
#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/periph/time_base.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

// Which parts of the family an instance has (RM0454 §19.3, §20.3, §21.3, §22.3, §23.3).
struct TimShape {
  const char* ip;            // the IP block's name, for reports and docs
  unsigned channels;         // CH1..CHn with capture/compare (0, 1, 2 or 4)
  unsigned complementary;    // CH1N..CHmN
  bool up_down;              // DIR and CMS (else up-counting only)
  std::uint32_t repetition;  // RCR.REP mask (0: no repetition counter)
  bool break_dead_time;      // BDTR: MOE, dead time, break
  bool master;               // CR2.MMS drives TRGO
  bool master2;              // CR2.MMS2 drives TRGO2 (TIM1)
  bool slave;                // SMCR slave modes
  std::span<const RegisterLayout> table;
};

class Tim : public RegisterDevice {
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
  static constexpr unsigned kMaxChannels = 4;

  // The family's members as RM0454 draws them.
  static const TimShape kAdvanced;        // TIM1
  static const TimShape kGeneral;         // TIM3
  static const TimShape kOneChannel;      // TIM14
  static const TimShape kTwoChannelComp;  // TIM15
  static const TimShape kOneChannelComp;  // TIM16, TIM17
  static const TimShape kBasic;           // TIM6, TIM7

  Tim(const TimShape& shape, const char* name, PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override;

  const TimShape& shape() const { return shape_; }
  // The timer's kernel clock (TIMPCLK, or the TIM1/TIM15 selection in CCIPR): the wiring picks it.
  void set_clock_source(std::function<std::uint64_t(const ClockState&)> source);

  // Outputs: OCx and OCxN onto their pins (channel 0 = CH1), the interrupt lines, TRGO/TRGO2.
  Signal<Drive>& output(unsigned channel) { return channels_[channel].oc; }
  Signal<Drive>& complementary_output(unsigned channel) { return channels_[channel].ocn; }
  Signal<Drive>& oc1() { return output(0); }
  // TIM1 has two lines (break/update/trigger/commutation, and capture/compare); the others OR
  // every source onto irq().
  Signal<bool>& update_irq_line() { return update_irq_; }
  Signal<bool>& compare_irq_line() { return compare_irq_; }
  Signal<bool>& irq() { return irq_; }
  Signal<bool>& trgo() { return trgo_; }
  Signal<bool>& trgo2() { return trgo2_; }
  // Pulses on the channel's compare match or capture (CCxIF set by hardware): ADC EXTSEL TIM1_CC4,
  // DMAMUX TIM14_OC.
  // A listener of compare_event() must say so, so that the match is an event even in frozen mode.
  Signal<bool>& compare_event(unsigned channel) {
    channels_[channel].event_listened = true;
    return channels_[channel].event;
  }

  // DMA requests (RM0454 §19.4.x "DMA"): update, capture/compare x, trigger, commutation.
  DmaRequest& update_dma() { return update_dma_; }
  DmaRequest& channel_dma(unsigned channel) { return channels_[channel].dma; }
  DmaRequest& trigger_dma() { return trigger_dma_; }
  DmaRequest& commutation_dma() { return commutation_dma_; }

  // Inputs from pins: TIx (channel 0 = TI1) and the break input BKIN.
  void input(unsigned channel, bool level);
  void break_input(bool level);

  // Told at each counter period boundary: true when a period starts (overflow, counter start,
  // UG while counting), false when the counter stops.
  void on_period(std::function<void(bool)> listener) {
    period_listeners_.push_back(std::move(listener));
  }

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  // CNT is computed from time; SR with the lazily raised channel flags, put back after the look.
  std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  bool read_steady(std::uint32_t offset) const override;
  // A compare value written through preload (OCxPE) waits in CCRx for the update event.
  bool write_steady(std::uint32_t offset) const override;

 private:
  struct Channel {
    explicit Channel(Scheduler& scheduler) : match(scheduler, {}), dead_time(scheduler, {}) {}
    Channel(const Channel&) = delete;
    EventSlot match;
    EventSlot dead_time;  // the delayed edge of OCx or OCxN
    Signal<Drive> oc, ocn;
    Signal<bool> event;
    DmaRequest dma;
    std::uint32_t ccr_active = 0;
    bool ref = false;     // OCxREF
    bool armed = false;   // the compare match of this period is still to come
    bool oc_ref = false;  // OCx and OCxN before polarity, after dead time
    bool ocn_ref = true;
    bool input = false;     // TIx as the pin shows it
    unsigned captures = 0;  // edges counted towards the input prescaler
    bool event_listened = false;
  };

  // tim.cpp: registers, counter, update event
  void write_cr1(std::uint32_t value, std::uint32_t lanes);
  void write_egr(std::uint32_t strobes);
  void write_ccmr(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes);
  void write_ccr(unsigned ch, std::uint32_t value, std::uint32_t lanes);
  void write_cnt(std::uint32_t value, std::uint32_t lanes);
  void overflow();
  void update_event(bool by_software);
  void period_start();
  void configure_base();
  void schedule();
  void update_irq();
  void tell_period(bool running);
  void raise_dma(DmaRequest& request);
  void settle_lazy_channels();
  bool down() const { return (reg(CR1) & bit(4)) != 0; }
  std::uint64_t clock_hz() const;

  // tim_channels.cpp: compare, capture, output stage
  std::uint32_t ccmr_of(unsigned ch) const;
  unsigned oc_mode(unsigned ch) const;
  bool is_output(unsigned ch) const { return (ccmr_of(ch) & 3u) == 0; }
  bool match_observed(unsigned ch) const;
  void evaluate_ref(unsigned ch);
  void compare_match(unsigned ch);
  void set_compare_flag(unsigned ch);
  void capture(unsigned ch);
  void input_edge(unsigned ch, bool rising);
  bool captures_from(unsigned c, unsigned ch) const;
  void update_pins();
  void set_ref(unsigned ch, bool level);
  void dead_time_elapsed(unsigned ch);
  Picos dead_time() const;
  void update_trgo(bool update_pulse, bool reset_pulse, bool cc1_pulse = false,
                   bool cc4_pulse = false);
  bool mms_level(unsigned code) const;

  // tim_slave.cpp: slave modes on TI1/TI2, encoder
  unsigned slave_mode() const;
  bool counts_internally() const;
  void configure_slave();
  void slave_input(unsigned ch, bool rising);
  void trigger_edge(bool rising);
  void encoder_edge(unsigned ch);
  void count_step(bool down);
  bool gate_open_ = true;  // gated mode: TRGI high

  const TimShape& shape_;
  std::function<std::uint64_t(const ClockState&)> clock_source_;
  TimeBase base_;
  EventSlot overflow_event_;
  std::array<Channel, kMaxChannels> channels_;
  Signal<bool> update_irq_, compare_irq_, irq_;
  Signal<bool> trgo_, trgo2_;
  DmaRequest update_dma_, trigger_dma_, commutation_dma_;
  std::vector<std::function<void(bool)>> period_listeners_;
  std::uint32_t psc_active_ = 0;
  std::uint32_t arr_active_ = 0xFFFF;
  std::uint32_t repetition_ = 0;
  bool break_active_ = false;
};

}  // namespace sim
