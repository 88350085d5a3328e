// A peripheral's DMA request line into DMAMUX (RM0454 §10.3.2, §11.3): the peripheral raises it
// when it has a datum ready or room for one, and the DMA's access serves it. Level peripherals
// (ADC EOC, USART TXE/RXNE) lower the line themselves when the access reads or writes their data
// register; event peripherals (the timers) hold it until the DMA acknowledges the transfer, as on
// the chip, where the request stays pending until the DMA's acknowledge.
#pragma once

#include <functional>

#include "sim/periph/signal.hpp"

namespace sim {

struct DmaRequest {
  Signal<bool> line;
  // Called by the DMA after each transfer it made for this request.
  std::function<void()> acknowledge = [] {};
  // Called when the DMA channel serving the request completed its last item in normal mode
  // (NDT reached 0 without circular reload): the ADC's one-shot DMA mode stops there.
  std::function<void()> complete = [] {};
};

}  // namespace sim
