// ADC1 of the STM32G070: regulator, enable/disable, calibration, channel selection with CCRDY,
// software-started single or continuous sequences, EOSMP/EOC/EOS/OVR with the overrun rule of
// OVRMOD, right or left alignment and 12/10/8/6-bit results, the ADC interrupt (IRQ 12).
//
// Conversions are not events: the model keeps the instant the sequence started and derives from
// the time how many conversions have completed, settling flags and DR lazily on every register
// access and before an input voltage changes. Only an enabled interrupt whose flag is clear makes
// it schedule the instant that flag will rise. A conversion takes its sampling time plus 12.5
// (10-bit 10.5, 8-bit 8.5, 6-bit 6.5) ADC clocks and samples the input at the end of its
// sampling phase; CONT starts the next one back to back. The input of channel n is a voltage
// signal (0 V when unconnected), converted against VREF+ = 3.3 V with rounding to nearest.
//
// Model choices: ADRDY rises 8 ADC clocks after ADEN, ADDIS completes after 2, calibration takes
// 82 and leaves the factor 0x40 in CALFACT and DR, CCRDY rises 4 ADC clocks after a CHSELR write.
// The regulator (ADVREGEN) needs 20 us (tADCVREG_STUP): ADCAL or ADEN sooner is reported. From
// what drivers see on G0 silicon, ADCAL without the regulator never completes, while ADEN without
// it is reported once and still becomes ready (docs/hardware/adc.md). ADSTART
// before ADRDY, or while the channel configuration is being applied, is ignored and reported, as
// are configuration writes the chip refuses (CFGR1/SMPR/CHSELR while converting, RES/CFGR2/PRESC
// while enabled). A change of the ADC clock restarts the conversion in progress. Hardware
// triggers (EXTSEL/EXTEN: TIM1_TRGO2, TIM1_CC4, TIM3_TRGO, TIM15_TRGO, TIM6_TRGO, EXTI11) start a
// sequence while ADSTART is set; DMAEN raises DMAMUX request 5 with each EOC (one-shot or
// circular by DMACFG). WAIT, AUTOFF, DISCEN, oversampling, the analogue watchdogs and the
// internal channels are tagged or reported. Writes are 32 bits wide only (narrower ones are dropped
// and reported); reads take any width.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/periph/dma_request.hpp"
#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/time/clock_input.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Adc : public RegisterDevice {
 public:
  enum : std::uint32_t {
    ISR = 0x00,
    IER = 0x04,
    CR = 0x08,
    CFGR1 = 0x0C,
    CFGR2 = 0x10,
    SMPR = 0x14,
    AWD1TR = 0x20,
    AWD2TR = 0x24,
    CHSELR = 0x28,
    AWD3TR = 0x2C,
    DR = 0x40,
    AWD2CR = 0xA0,
    AWD3CR = 0xA4,
    CALFACT = 0xB4,
    CCR = 0x308
  };
  static constexpr std::uint32_t kBase = 0x4001'2400;
  static constexpr unsigned kIrq = 12;
  static constexpr unsigned kChannels = 19;
  static constexpr double kVref = 3.3;
  static constexpr unsigned kReadyClocks = 8;
  // tADCVREG_STUP, the regulator start-up time the G0 drivers wait (20 us).
  static constexpr Picos kRegulatorStartup = 20'000'000;
  static constexpr unsigned kDisableClocks = 2;
  static constexpr unsigned kCalibrationClocks = 82;
  static constexpr unsigned kConfigClocks = 4;
  static constexpr std::uint32_t kCalibrationFactor = 0x40;

  explicit Adc(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(ready_event_, disable_event_, calibration_event_, config_event_, irq_event_, irq_,
            volts_, ready_, config_busy_, active_, start_, base_, done_, sampled_, next_change_,
            limit_, hz2_, sequence_, prefix_, sample_, sequence_halves_, uniform_ps_,
            uniform_sample_ps_, codes_, resolution_bits_, left_align_, frozen_k_, frozen_volts_,
            dma_.line, dma_done_, triggers_, regulator_ready_);
  }

  void connect_input(unsigned channel, Signal<double>& volts);
  // The kernel clock (RCC_CCIPR.ADCSEL), divided by CCR.PRESC when CKMODE selects it.
  ClockInput& kernel_clock() { return kernel_clock_; }
  Signal<bool>& irq() { return irq_; }
  // The hardware trigger `extsel` (CFGR1.EXTSEL code: 0 TIM1_TRGO2, 1 TIM1_CC4, 3 TIM3_TRGO,
  // 4 TIM15_TRGO, 5 TIM6_TRGO, 7 EXTI line 11; 2 and 6 name timers the G070 lacks).
  void connect_trigger(unsigned extsel, Signal<bool>& source);
  // The DMA request (DMAMUX line 5): up while EOC is set with DMAEN.
  DmaRequest& dma() { return dma_; }
  // The ADC clock the converter runs on now (CKMODE and the RCC clocks).
  std::uint64_t adc_clock_hz() const;

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  bool read_steady(std::uint32_t offset) const override;

 private:
  void write_cr(std::uint32_t value, std::uint32_t lanes);
  std::uint32_t start_calibration(std::uint32_t cr, std::uint32_t busy);
  std::uint32_t enable(std::uint32_t cr, std::uint32_t busy);
  void write_cfgr1(std::uint32_t value, std::uint32_t lanes, bool enabled, bool converting);
  void write_chselr(std::uint32_t value, std::uint32_t lanes, bool converting);
  void start_sequence();
  void stop_sequence();
  void settle(Picos t);
  void update_next_change();
  void update_uniform();
  void input_changed(unsigned channel, double volts);
  void clock_changed();
  std::uint32_t convert(std::uint64_t k) const;
  // The code `volts` converts to, with the part's offset and `error_lsb` more.
  std::uint32_t code_of(double volts, double error_lsb = 0) const;
  double noise_of(std::uint64_t k) const;
  void update_codes();
  std::uint64_t halves_at(std::uint64_t k) const;  // sequence-relative half-cycles before k
  std::uint64_t completed_by(Picos t) const;
  Picos time_of_halves(std::uint64_t absolute_halves) const;
  Picos end_of(std::uint64_t k) const {
    return uniform_ps_ != 0 ? start_ + (k + 1 - base_) * uniform_ps_
                            : time_of_halves(halves_at(k + 1));
  }
  Picos sample_end_of(std::uint64_t k) const;
  Picos after_clocks(unsigned clocks) const;
  void schedule_irq_event();
  void update_irq();
  void trigger(unsigned extsel, bool level);
  void update_dma();
  bool dma_wanted() const;

  EventSlot ready_event_;
  EventSlot disable_event_;
  EventSlot calibration_event_;
  EventSlot config_event_;
  EventSlot irq_event_;
  Signal<bool> irq_;
  std::array<double, kChannels> volts_{};
  std::array<bool, kChannels> connected_{};

  bool ready_ = false;
  bool config_busy_ = false;
  // The running sequence.
  bool active_ = false;
  Picos start_ = 0;             // instant conversion `base_` started
  std::uint64_t base_ = 0;      // conversions before start_
  std::uint64_t done_ = 0;      // conversions completed and accounted for
  std::uint64_t sampled_ = 0;   // conversions whose end of sampling EOSMP has shown
  Picos next_change_ = kNever;  // earliest instant settle() has anything to do
  std::uint64_t limit_ = 0;     // conversions this start makes (all, when CONT)
  std::uint64_t hz2_ = 0;       // ADC clock in half-cycles per second
  std::vector<unsigned> sequence_;
  std::vector<std::uint64_t> prefix_;  // half-cycles before each sequence position
  std::vector<std::uint64_t> sample_;  // sampling half-cycles per sequence position
  std::uint64_t sequence_halves_ = 0;
  // Every conversion of the sequence takes the same whole number of picoseconds (then 0 if not).
  Picos uniform_ps_ = 0;
  Picos uniform_sample_ps_ = 0;
  std::array<std::uint32_t, kChannels> codes_{};  // DR value each input converts to now
  unsigned resolution_bits_ = 12;
  bool left_align_ = false;
  std::uint64_t frozen_k_ = ~std::uint64_t{0};  // conversion sampled before an input change
  double frozen_volts_ = 0;
  bool dr_read_took_eoc_ = false;  // the last DR read cleared EOC
  DmaRequest dma_;
  bool dma_done_ = false;
  Picos regulator_ready_ = 0;  // one-shot DMA: the channel transferred its last item
  std::array<bool, 8> triggers_{};
  ClockInput kernel_clock_{"kernel clock"};
};

}  // namespace sim
