// RCC of the STM32G070: oscillators, PLL, system clock switch, bus prescalers, kernel clock
// selections, peripheral clock enables and resets. The model computes SYSCLK, HCLK, PCLK, the
// timer clock and the USART2 and ADC kernel clocks and publishes them through Clocks whenever
// they change; the enable registers gate the other models' registers.
//
// Model choices (the fact sheet leaves these open):
// - HSI16 is ready as soon as HSION is set; the PLL locks 40 us after PLLON, PLLRDY falls at
//   once when PLLON clears. The PLL locks only from a running HSI16 (PLLSRC = 10).
// - The system clock switch completes 500 ns (8 HSI16 cycles) after SW names a ready source; a
//   switch to a source that is not ready waits until it is. SYSCLK from the PLL needs PLLRDY and
//   PLLREN. HSION and PLLON cannot be cleared while they feed SYSCLK (the write keeps them set).
// - The board has no HSE crystal and no LSE is modelled: HSERDY and LSERDY never rise. LSIRDY
//   follows LSION at once.
// - While the PLL is on, only the output enables of PLLCFGR can change; other field writes are
//   dropped and reported. CSR's reset flags: PWRRSTF and PINRSTF after power-on; a system reset
//   keeps the flags and adds its cause's and PINRSTF (the reset pulse drives NRST every time);
//   RMVF clears them.
// - AHBSMENR and APBSMENR1 reset with every documented enable bit set (sources disagree).
// - A switch to a PLL whose output is 0 Hz (PLLN = 0 locks, as nothing says it would not) is
//   undefined on the chip: the clocks are stopped with what was written, and the run ends.
// - Accesses of 8, 16 and 32 bits are taken, here and in FLASH, PWR, SYSCFG, DBG and EXTI.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/time/clock_input.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Rcc : public RegisterDevice {
 public:
  enum : std::uint32_t {
    CR = 0x00,
    ICSCR = 0x04,
    CFGR = 0x08,
    PLLCFGR = 0x0C,
    CIER = 0x18,
    CIFR = 0x1C,
    CICR = 0x20,
    IOPRSTR = 0x24,
    AHBRSTR = 0x28,
    APBRSTR1 = 0x2C,
    APBRSTR2 = 0x30,
    IOPENR = 0x34,
    AHBENR = 0x38,
    APBENR1 = 0x3C,
    APBENR2 = 0x40,
    IOPSMENR = 0x44,
    AHBSMENR = 0x48,
    APBSMENR1 = 0x4C,
    APBSMENR2 = 0x50,
    CCIPR = 0x54,
    BDCR = 0x5C,
    CSR = 0x60,
  };
  static constexpr std::uint32_t kBase = 0x4002'1000;
  // Peripheral bits, at the same position in the enable and the reset register (xxxEN, xxxRST).
  static constexpr std::uint32_t kDma1En = 1u << 0, kFlashEn = 1u << 8,
                                 kCrcEn = 1u << 12;  // AHBENR
  static constexpr std::uint32_t kGpioAEn = 1u << 0, kGpioBEn = 1u << 1, kGpioCEn = 1u << 2,
                                 kGpioDEn = 1u << 3, kGpioFEn = 1u << 5;  // IOPENR
  static constexpr std::uint32_t kTim3En = 1u << 1, kTim7En = 1u << 5;    // APBENR1
  static constexpr std::uint32_t kTim14En = 1u << 15, kTim15En = 1u << 16, kTim16En = 1u << 17,
                                 kTim17En = 1u << 18;  // APBENR2
  static constexpr std::uint32_t kTim6En = 1u << 4, kWwdgEn = 1u << 11, kUsart2En = 1u << 17,
                                 kDbgEn = 1u << 27, kPwrEn = 1u << 28;  // APBENR1
  static constexpr std::uint32_t kSyscfgEn = 1u << 0, kTim1En = 1u << 11,
                                 kAdcEn = 1u << 20;  // APBENR2
  static constexpr std::uint32_t kHsi16Hz = 16'000'000;
  static constexpr std::uint32_t kLsiHz = 32'000;
  // HSI16 as this part runs it (the fault knob's error applied), in Hz.
  std::uint64_t hsi16_hz() const;
  static constexpr Picos kPllLockTime = picos_from_us(40);
  static constexpr Picos kSwitchTime = picos_from_ns(500);

  explicit Rcc(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(lock_event_, switch_event_, irq_, usart2_clock_, adc_clock_, lsi_clock_);
  }

  // The enable register at `offset` (IOPENR, AHBENR, APBENR1, APBENR2), for clock gates.
  const std::uint32_t* enable_register(std::uint32_t offset) const;
  // Told (reset register offset, bits newly set) when software asserts a peripheral reset.
  void on_peripheral_reset(std::function<void(std::uint32_t, std::uint32_t)> listener);
  // RCC interrupt (IRQ 4): ready flags in CIFR enabled in CIER.
  Signal<bool>& irq() { return irq_; }

  // The clocks of the tree that single blocks take, for the wiring to connect to their inputs:
  // USART2's kernel clock (CCIPR.USART2SEL), the ADC's (CCIPR.ADCSEL) and the LSI oscillator
  // (0 Hz until LSIRDY).
  ClockSource& usart2_clock() { return usart2_clock_; }
  ClockSource& adc_clock() { return adc_clock_; }
  ClockSource& lsi_clock() { return lsi_clock_; }
  // The LSI oscillator as the IWDG runs it: the watchdog switches it on itself.
  ClockSource& lsi_oscillator() { return lsi_oscillator_; }

 protected:
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  void write_cr(std::uint32_t value, std::uint32_t lanes);
  void write_pllcfgr(std::uint32_t value, std::uint32_t lanes);
  void write_cfgr(std::uint32_t value, std::uint32_t lanes);
  void pll_locked();
  void switch_done();
  void start_switch_if_ready();
  bool source_ready(unsigned sw) const;
  std::uint64_t pll_vco_hz() const;
  void check_pll_config();
  void check_pll_outputs();
  std::uint64_t sysclk_hz(std::uint64_t pll_r_hz) const;
  void stop_for_zero_sysclk();
  void publish_clocks();
  void update_irq();

  ClockSource usart2_clock_{"USART2 kernel clock", kHsi16Hz};
  ClockSource adc_clock_{"ADC kernel clock", kHsi16Hz};
  ClockSource lsi_clock_{"LSI", 0};
  ClockSource lsi_oscillator_{"LSI oscillator", kLsiHz};
  EventSlot lock_event_;
  EventSlot switch_event_;
  Signal<bool> irq_;
  std::function<void(std::uint32_t, std::uint32_t)> reset_listener_;
};

}  // namespace sim
