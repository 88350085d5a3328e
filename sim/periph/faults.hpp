// Test-only faults of the chip's ready flags. Each knob keeps one flag from ever rising (for VOSF:
// from ever falling), so tests can walk the firmware's time-out paths. The models read the knobs
// at the moment the flag would change, so a knob set before that moment takes effect.
#pragma once

namespace sim {

struct FaultKnobs {
  bool pll_never_locks = false;
  bool clock_switch_never_completes = false;
  bool usart_teack_never_set = false;
  bool adc_never_ready = false;
  bool vosf_never_clears = false;
};

}  // namespace sim
