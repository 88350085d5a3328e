// The nivara board: the STM32G070 system with its peripheral models, and the parts around the
// chip (LED LD4 on PA5, push-button B1 on PC13, a potentiometer on PA1, a serial terminal on
// PA2/PA3). Tests and the command line drive the board through this class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/pin.hpp"
#include "sim/periph/faults.hpp"
#include "sim/sys/system.hpp"

namespace sim {

struct SerialByte {
  Picos time = 0;  // end of the stop bit
  std::uint8_t value = 0;
  bool framing_error = false;  // the stop bit read 0
};

// One TIM1 counter period as PA8 showed it. `start` is where the counter period begins: the
// rising edge in PWM mode 1 with CC1P 0 (or the period start when the pin stays low).
struct PwmPeriod {
  Picos start = 0;   // start of the counter period
  Picos length = 0;  // period length
  Picos high = 0;    // time PA8 was high within the period
  unsigned duty_percent() const { return length ? unsigned((high * 100) / length) : 0; }
};

// A contact bounce: after the first edge the contact opens and closes again `edges` more times,
// `spacing` apart, and ends in the new state (an odd count gets one more edge for that).
struct BounceTrain {
  unsigned edges = 0;      // extra edges after the first one
  Picos spacing = 0;       // time between edges
  std::uint64_t seed = 0;  // 0: regular spacing; otherwise each spacing jittered deterministically
                           // between half and one and a half times `spacing`
};

class Rcc;
class Gpio;
class Exti;
class Tim;
class Adc;
class Usart;

class Board : public System {
 public:
  static constexpr std::uint32_t kTerminalBaud = 115'200;

  Board();
  ~Board() override;

  // System reset of the chip; the parts keep their state, the histories start again.
  void reset() override;
  FaultKnobs& faults();

  // Seeds every random draw of the run: the jitter of each bounce, the ADC's noise and the random
  // serial bytes (give it before asking for those). A bounce's
  // own seed is mixed with it and with the time of the press, so each press bounces differently.
  void set_seed(std::uint64_t seed);
  // The contact bounce of every press and release that brings none of its own.
  void set_default_bounce(const BounceTrain& bounce);

  // Button B1: active low, idle high through the board's pull-up.
  void press_button(const BounceTrain& bounce = {});
  void release_button(const BounceTrain& bounce = {});
  bool button_pressed() const;

  // Potentiometer on PA1: 0…3.3 V (clamped), or a raw 12-bit code (code × 3.3 / 4095 V).
  void set_pot_volts(double volts);
  void set_pot_code(std::uint16_t code);
  double pot_volts() const;
  void on_pot_change(std::function<void(Picos, double)> listener);

  // Pin levels as the outside world sees them, and their history since reset.
  bool pin_level(Pin pin) const;
  bool led_on() const;  // LD4 lit (PA5 high)
  const std::vector<PinChange>& pin_changes() const;
  std::vector<PinChange> pin_changes(Pin pin) const;
  void on_pin_change(std::function<void(const PinChange&)> listener);
  // Long runs with busy pins may switch the history off (listeners still hear every change).
  void keep_pin_history(bool keep);

  // Serial terminal on USART2: bytes decoded from PA2 at the line's timing, and bytes sent to PA3.
  const std::vector<SerialByte>& serial_bytes() const;
  std::string serial_text() const;
  void serial_send(std::uint8_t byte);  // 8N1 into PA3 at the terminal's baud rate
  void on_serial_byte(std::function<void(const SerialByte&)> listener);
  // Bytes the terminal sends into PA3, as each frame begins (`time` is the end of its stop bit).
  void on_serial_sent(std::function<void(const SerialByte&)> listener);
  // The terminal's line speed, for both directions (115200 unless set).
  void set_terminal_baud(std::uint32_t baud);
  // The terminal also sends random bytes from now on, at a mean of `per_second` (at most the
  // line's byte rate; 0 stops them), drawn from the run's seed.
  void send_random_serial(double per_second);

  // PA8 (TIM1 CH1) measured per PWM period; listeners hear each period as it ends.
  const std::vector<PwmPeriod>& pwm_periods() const;
  void on_pwm_period(std::function<void(const PwmPeriod&)> listener);

  // A run of any length keeps its memory flat with the histories off: serial_bytes(),
  // pwm_periods() and pin_changes() then stay empty and only the listeners hear what happens.
  void keep_histories(bool keep);

  // The peripheral models, for tests that look past the registers.
  Rcc& rcc();
  Gpio& gpio(char port);
  Exti& exti();
  Tim& tim1();
  Tim& tim6();
  Adc& adc();
  Usart& usart2();

  struct Impl;

 protected:
  void state(StateArchive& archive) override;
  void new_timeline() override;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
