#include "sim/board/board.hpp"

#include <algorithm>
#include <stdexcept>

#include "sim/board/board_impl.hpp"
#include "sim/board/facts.hpp"
#include "sim/util/splitmix.hpp"
#include "sim/util/state_archive.hpp"

namespace sim {

Board::Impl::Impl(Board& b)
    : board(b), context{b.scheduler(), b.clocks(), b.diagnostics(), faults, b.reset_request()} {}

Gpio& Board::Impl::port(char letter) {
  switch (letter) {
    case 'A':
      return gpioa;
    case 'B':
      return gpiob;
    case 'C':
      return gpioc;
    case 'D':
      return gpiod;
    case 'F':
      return gpiof;
    default:
      throw std::invalid_argument(std::string("no GPIO port ") + letter + " on the STM32G070");
  }
}

void Board::Impl::pin_changed(char port_letter, unsigned n, bool level) {
  const PinChange change{board.scheduler().now(), Pin{port_letter, n}, level};
  if (keep_history) history.push_back(change);
  if (++pin_changes_made <= pin_changes_heard) return;  // replayed after a restore
  pin_changes_heard = pin_changes_made;
  for (auto& listener : pin_listeners) listener(change);
}

// The histories are append-only between resets, so a snapshot keeps their lengths and a restore
// cuts them back; a snapshot from before a reset leaves them empty.
void Board::Impl::state(StateArchive& archive) {
  archive(faults, pot, button, terminal, pwm, resets, pin_changes_made, pot_changes_made);
  std::uint64_t lengths[3] = {history.size(), terminal.bytes().size(), pwm.history().size()};
  const std::uint64_t resets_now = resets;
  archive(lengths);
  if (!archive.loading()) return;
  const auto cut = [&](auto& entries, std::uint64_t length) {
    entries.resize(resets == resets_now ? std::min<std::uint64_t>(entries.size(), length) : 0);
  };
  cut(history, lengths[0]);
  cut(terminal.history(), lengths[1]);
  cut(pwm.history(), lengths[2]);
  resets = resets_now;
}

Board::Board() : impl_(std::make_unique<Impl>(*this)) {
  wire_board(*impl_);
}

Board::~Board() = default;

void Board::state(StateArchive& archive) {
  System::state(archive);
  impl_->state(archive);
}

void Board::new_timeline() {
  Impl& b = *impl_;
  b.pin_changes_heard = b.pin_changes_made;
  b.pot_changes_heard = b.pot_changes_made;
  b.terminal.new_timeline();
  b.pwm.new_timeline();
}

void Board::reset() {
  System::reset();
  ++impl_->resets;
  impl_->history.clear();
  impl_->terminal.abandon_frame();
  impl_->terminal.clear_history();
  impl_->pwm.clear();
  impl_->pwm.restart(pin_level(board::kPwmOut));
}

FaultKnobs& Board::faults() {
  return impl_->faults;
}

void Board::set_seed(std::uint64_t seed) {
  impl_->seed = seed;
  impl_->faults.noise_seed = seed;
}

void Board::set_default_bounce(const BounceTrain& bounce) {
  impl_->default_bounce = bounce;
}

// A train given with seed 0 is regular on purpose and stays so; the default train is jittered
// once the run has a seed.
BounceTrain Board::Impl::bounce_of(const BounceTrain& given) const {
  const bool use_default = given.edges == 0 && given.spacing == 0;
  BounceTrain train = use_default ? default_bounce : given;
  if (seed && train.edges != 0 && (use_default || train.seed != 0)) {
    train.seed = splitmix(*seed ^ splitmix(train.seed ^ splitmix(board.scheduler().now()))) | 1;
  }
  return train;
}

// The inputs go through external(): between runs they are inputs from outside the machine that
// re-execution must repeat; from an event's action they are part of the run.
void Board::press_button(const BounceTrain& bounce) {
  Impl* impl = impl_.get();
  external([impl, bounce] { impl->button.press(impl->bounce_of(bounce)); });
}
void Board::release_button(const BounceTrain& bounce) {
  Impl* impl = impl_.get();
  external([impl, bounce] { impl->button.release(impl->bounce_of(bounce)); });
}
bool Board::button_pressed() const {
  return impl_->button.pressed();
}

void Board::set_pot_volts(double volts) {
  Impl* impl = impl_.get();
  volts = std::clamp(volts, 0.0, board::kSupplyVolts);
  external([impl, volts] { impl->pot.set(volts); });
}
void Board::set_pot_code(std::uint16_t code) {
  set_pot_volts(std::min(code, board::kAdcFullScale) * board::kSupplyVolts /
                double(board::kAdcFullScale));
}
double Board::pot_volts() const {
  return impl_->pot.value();
}
void Board::on_pot_change(std::function<void(Picos, double)> listener) {
  impl_->pot_listeners.push_back(std::move(listener));
}

bool Board::pin_level(Pin pin) const {
  if (pin.number > 15) throw std::invalid_argument("pin number above 15");
  return impl_->port(pin.port).level(pin.number);
}
bool Board::led_on() const {
  return pin_level(board::kLd4);
}
const std::vector<PinChange>& Board::pin_changes() const {
  return impl_->history;
}
std::vector<PinChange> Board::pin_changes(Pin pin) const {
  std::vector<PinChange> changes;
  for (const auto& c : impl_->history)
    if (c.pin == pin) changes.push_back(c);
  return changes;
}
void Board::on_pin_change(std::function<void(const PinChange&)> listener) {
  impl_->pin_listeners.push_back(std::move(listener));
}
void Board::keep_pin_history(bool keep) {
  impl_->keep_history = keep;
}

const std::vector<SerialByte>& Board::serial_bytes() const {
  return impl_->terminal.bytes();
}
std::string Board::serial_text() const {
  std::string text;
  for (const auto& b : impl_->terminal.bytes()) text.push_back(static_cast<char>(b.value));
  return text;
}
void Board::serial_send(std::uint8_t byte) {
  Impl* impl = impl_.get();
  external([impl, byte] { impl->terminal.send(byte); });
}
void Board::on_serial_byte(std::function<void(const SerialByte&)> listener) {
  impl_->terminal.on_byte(std::move(listener));
}
void Board::on_serial_sent(std::function<void(const SerialByte&)> listener) {
  impl_->terminal.on_sent(std::move(listener));
}
void Board::set_terminal_baud(std::uint32_t baud) {
  if (baud == 0) throw std::invalid_argument("terminal baud rate must be above 0");
  Impl* impl = impl_.get();
  external([impl, baud] { impl->terminal.set_baud(baud); });
}
void Board::send_random_serial(double per_second) {
  if (!(per_second >= 0)) throw std::invalid_argument("random serial rate must be 0 or above");
  Impl* impl = impl_.get();
  const std::uint64_t seed = impl->seed.value_or(0);
  external([impl, per_second, seed] { impl->terminal.send_random(per_second, seed); });
}

const std::vector<PwmPeriod>& Board::pwm_periods() const {
  return impl_->pwm.periods();
}
void Board::on_pwm_period(std::function<void(const PwmPeriod&)> listener) {
  impl_->pwm.on_period(std::move(listener));
}

void Board::keep_histories(bool keep) {
  keep_pin_history(keep);
  impl_->terminal.keep_history(keep);
  impl_->pwm.keep_history(keep);
}

Rcc& Board::rcc() {
  return impl_->rcc;
}
Gpio& Board::gpio(char port) {
  return impl_->port(port);
}
Exti& Board::exti() {
  return impl_->exti;
}
Tim& Board::tim1() {
  return impl_->tim1;
}
Tim& Board::tim6() {
  return impl_->tim6;
}
Adc& Board::adc() {
  return impl_->adc;
}
Usart& Board::usart2() {
  return impl_->usart2;
}

}  // namespace sim
