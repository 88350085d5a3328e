// The frame of the STM32 peripheral models: the register table, byte lanes, clock gate and reports
// of sim/bus/register_block.hpp, with what a model needs from the system around it.
#pragma once

#include <cstdint>
#include <span>

#include "sim/bus/register_block.hpp"
#include "sim/bus/reset_request.hpp"
#include "sim/periph/faults.hpp"
#include "sim/time/clocks.hpp"
#include "sim/time/scheduler.hpp"

namespace sim {

// What every model needs from the system around it.
struct PeriphContext {
  Scheduler& scheduler;
  Clocks& clocks;
  Diagnostics& diagnostics;
  const FaultKnobs& faults;
  ResetRequest& resets;  // a system reset a block asks for (a watchdog), and its cause
};

class RegisterDevice : public RegisterBlock {
 public:
  RegisterDevice(const char* name, std::span<const RegisterLayout> table, std::uint32_t size,
                 PeriphContext context, unsigned write_widths = kAnyWidth)
      : RegisterBlock(name, table, size, context.diagnostics, write_widths),
        scheduler_(context.scheduler),
        clocks_(context.clocks),
        faults_(context.faults),
        resets_(context.resets) {}

 protected:
  Scheduler& scheduler_;
  Clocks& clocks_;
  const FaultKnobs& faults_;
  ResetRequest& resets_;
};

}  // namespace sim
