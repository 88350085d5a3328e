// Faults of the chip that tests and campaigns set. The ready-flag knobs each keep one flag from
// ever rising (for VOSF: from ever falling), so tests can walk the firmware's time-out paths. The
// part errors make the chip one real part among many: a trimmed HSI16 off its frequency, an ADC
// with offset and noise. The models read the knobs when they use them (a flag's change, a clock
// computation, a conversion), so set them before the reset the run starts from.
#pragma once

#include <cstdint>

#include "sim/util/state_archive.hpp"

namespace sim {

struct FaultKnobs {
  bool pll_never_locks = false;
  bool clock_switch_never_completes = false;
  bool usart_teack_never_set = false;
  bool adc_never_ready = false;
  bool vosf_never_clears = false;

  double hsi_error_ppm = 0;      // HSI16 runs at 16 MHz x (1 + this / 10^6)
  double adc_offset_lsb = 0;     // added to every conversion, in LSB of the resolution in use
  double adc_noise_lsb = 0;      // standard deviation of a fresh Gaussian draw per conversion
  std::uint64_t noise_seed = 0;  // draws the ADC's noise

  // Field by field: the padding after the flags is not state.
  void state(StateArchive& archive) {
    archive(pll_never_locks, clock_switch_never_completes, usart_teack_never_set, adc_never_ready,
            vosf_never_clears, hsi_error_ppm, adc_offset_lsb, adc_noise_lsb, noise_seed);
  }
};

}  // namespace sim
