// DMA1 of the STM32G070 (RM0454 §10): seven channels, each moving items between a peripheral
// address (CPAR) and a memory address (CMAR) on a request from its DMAMUX channel, or as fast as
// the bus allows in memory-to-memory mode. Software priority (PL) then the lower channel number
// decides which pending channel the arbiter serves next; one single transfer (a read, then a
// write, then NDT - 1) is served at a time. Half-transfer, transfer-complete and transfer-error
// flags with their interrupts: channel 1 on IRQ 9, channels 2-3 on IRQ 10, channels 4-7 on
// IRQ 11 (shared with the DMAMUX overrun).
//
// Timing (AN2548 §4, RM0454 §10.3.x): a single transfer holds the DMA's AHB master for one
// arbitration cycle plus its read and its write, each one HCLK cycle on SRAM, the AHB
// peripherals and IOPORT, two on an APB peripheral (the bridge), and 1 + LATENCY on flash; the
// write lands when that time has passed. Model choice: the CPU is not delayed, as the bus matrix
// serves the CPU and the DMA in parallel when they reach different slaves; the cycle the chip
// loses when both reach the same slave at once is not charged.
//
// A read or write the bus refuses (an address outside every block of the map) sets TEIF and
// clears EN, as on the chip; EN cannot be set again until TEIF is cleared. CCR (but EN), CNDTR,
// CPAR and CMAR are read-only while EN is 1: such writes are reported and dropped.
#pragma once

#include <array>
#include <functional>

#include "sim/bus/bus.hpp"
#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Dma : public RegisterDevice {
 public:
  static constexpr unsigned kChannels = 7;
  enum : std::uint32_t { ISR = 0x00, IFCR = 0x04 };
  static constexpr std::uint32_t ccr(unsigned ch) { return 0x08 + 0x14 * ch; }
  static constexpr std::uint32_t cndtr(unsigned ch) { return 0x0C + 0x14 * ch; }
  static constexpr std::uint32_t cpar(unsigned ch) { return 0x10 + 0x14 * ch; }
  static constexpr std::uint32_t cmar(unsigned ch) { return 0x14 + 0x14 * ch; }

  Dma(PeriphContext context, Bus& bus);
  void reset() override;
  void state(StateArchive& archive) override;

  // The request of channel `ch` (0 = channel 1) from its DMAMUX channel.
  void request(unsigned ch, bool level);
  // Told after each transfer a request caused, so DMAMUX can acknowledge its source.
  void on_acknowledge(std::function<void(unsigned)> listener) {
    acknowledge_ = std::move(listener);
  }
  // Told when a request-driven channel in normal mode transferred its last item.
  void on_complete(std::function<void(unsigned)> listener) { complete_ = std::move(listener); }
  // The three interrupt lines (IRQ 9, 10, 11); the DMAMUX overrun joins the third.
  Signal<bool>& irq(unsigned line) { return irqs_[line]; }
  void shared_overrun(bool level);

 protected:
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  bool read_steady(std::uint32_t offset) const override;

 private:
  struct Channel {
    bool request = false;
    std::uint32_t initial = 0;                 // NDT reloaded in circular mode
    std::uint32_t peripheral = 0, memory = 0;  // current addresses
  };
  void write_ccr(unsigned ch, std::uint32_t value, std::uint32_t lanes);
  bool pending(unsigned ch) const;
  int pick() const;
  void kick();
  void serve();
  void transfer(unsigned ch);
  unsigned access_cycles(std::uint32_t address) const;
  void update_irq();

  Bus& bus_;
  std::array<Channel, kChannels> channels_{};
  std::array<Signal<bool>, 3> irqs_;
  std::function<void(unsigned)> acknowledge_ = [](unsigned) {};
  std::function<void(unsigned)> complete_ = [](unsigned) {};
  EventSlot service_;
  int serving_ = -1;  // the channel whose transfer completes at service_
  bool overrun_ = false;
};

}  // namespace sim
