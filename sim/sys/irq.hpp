// The NVIC's external interrupt inputs as the peripherals see them: level-sensitive lines. While a
// line is high and the IRQ is not active, the NVIC keeps it pending.
#pragma once

namespace sim {

class IrqSink {
 public:
  virtual ~IrqSink() = default;
  virtual void set_irq_level(unsigned irq, bool high) = 0;
};

}  // namespace sim
