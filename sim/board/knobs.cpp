#include "sim/board/knobs.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "sim/board/board.hpp"

namespace sim {

// The ranges hold what a real part and bench could show, with room: HSI16 is trimmed to about
// 1 % over temperature, a UART receiver copes with a few percent, a contact bounces for a few ms.
const std::vector<KnobInfo> kKnobs = {
    {"hsi-error-ppm", -50'000, 50'000, false, "HSI16 off its 16 MHz, in ppm"},
    {"adc-offset-lsb", -256, 256, false, "added to every ADC conversion, in LSB"},
    {"adc-noise-lsb", 0, 256, false, "the standard deviation of the ADC noise, in LSB"},
    {"uart-baud-error-pct", -10, 10, false, "the terminal's baud rate off 115200, in percent"},
    {"bounce-count", 0, 1000, true, "extra edges of every B1 press and release"},
    {"bounce-ms", 0, 100, false, "how long each bounce of B1 lasts, in ms"},
    {"serial-random-bytes-per-s", 0, 11'520, true,
     "random bytes the terminal sends to PA3, mean per second"},
};

const KnobInfo* find_knob(std::string_view name) {
  for (const KnobInfo& knob : kKnobs) {
    if (knob.name == name) return &knob;
  }
  return nullptr;
}

std::string knob_value_text(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

double parse_knob_value(const KnobInfo& knob, std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool number = !text.empty() && error == std::errc() && end == text.data() + text.size();
  if (!number || !std::isfinite(value) || value < knob.min || value > knob.max ||
      (knob.whole && value != std::floor(value))) {
    const std::string shown(text.substr(0, 40));
    throw std::invalid_argument(std::string(knob.name) + " needs " +
                                (knob.whole ? "a whole number" : "a number") + " from " +
                                knob_value_text(knob.min) + " to " + knob_value_text(knob.max) +
                                " (" + std::string(knob.what) + "), not '" + shown + "'");
  }
  return value == 0 ? 0 : value;  // -0 reads as 0
}

void apply_knobs(Board& board, std::optional<std::uint64_t> seed,
                 const std::vector<KnobSetting>& knobs) {
  if (seed) board.set_seed(*seed);
  FaultKnobs& faults = board.faults();
  std::optional<double> bounce_count, bounce_ms;
  for (const KnobSetting& knob : knobs) {
    if (knob.name == "hsi-error-ppm") {
      faults.hsi_error_ppm = knob.value;
    } else if (knob.name == "adc-offset-lsb") {
      faults.adc_offset_lsb = knob.value;
    } else if (knob.name == "adc-noise-lsb") {
      faults.adc_noise_lsb = knob.value;
    } else if (knob.name == "uart-baud-error-pct") {
      board.set_terminal_baud(
          static_cast<std::uint32_t>(std::lround(Board::kTerminalBaud * (1 + knob.value / 100))));
    } else if (knob.name == "serial-random-bytes-per-s") {
      board.send_random_serial(knob.value);
    } else if (knob.name == "bounce-count") {
      bounce_count = knob.value;
    } else if (knob.name == "bounce-ms") {
      bounce_ms = knob.value;
    } else {
      throw std::invalid_argument("no knob named '" + knob.name + "'");
    }
  }
  if (bounce_ms && !bounce_count) throw std::invalid_argument("bounce-ms needs bounce-count too");
  if (bounce_count && *bounce_count > 0) {
    // Two milliseconds unless given: a typical tactile switch.
    const double ms = bounce_ms.value_or(2.0);
    const auto edges = static_cast<unsigned>(*bounce_count);
    board.set_default_bounce(
        {.edges = edges, .spacing = static_cast<Picos>(std::llround(ms * 1e9 / edges))});
  }
}

std::string knobs_text(std::optional<std::uint64_t> seed, const std::vector<KnobSetting>& knobs,
                       std::string_view separator) {
  std::string text;
  if (seed) text = "seed=" + std::to_string(*seed);
  for (const KnobSetting& knob : knobs) {
    if (!text.empty()) text += separator;
    text += knob.name + "=" + knob_value_text(knob.value);
  }
  return text;
}

}  // namespace sim
