// DMAMUX of the STM32G070 (RM0454 §11): seven request-line multiplexer channels, channel c feeding
// DMA1 channel c + 1, each routing the peripheral request its DMAREQ_ID names (1-4 the request
// generators, 5 ADC, 20-49 the timers, 50-57 the USARTs, 10-19 I2C/SPI; the table is the
// wiring's), with the synchronisation unit (SE, SPOL, NBREQ, SYNC_ID: after each sync edge
// NBREQ + 1 requests pass) and the event output (EGE: a pulse after every NBREQ + 1 forwarded
// requests, feeding sync/trigger inputs 16-19). Four request generators (RGxCR) make GNBREQ + 1
// requests on each trigger edge. Overruns (SOFx, OFx) raise the shared interrupt (IRQ 11).
//
// Sync/trigger inputs (facts §2.6, RM0444 numbering, which HWCFGR1's 23 inputs fit): 0-15 EXTI
// lines, 16-19 the event outputs of channels 0-3, 22 TIM14_OC; 20-21 (LPTIM) are not on the G070.
#pragma once

#include <array>
#include <functional>

#include "sim/periph/dma_request.hpp"
#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"

namespace sim {

class Dmamux : public RegisterDevice {
 public:
  static constexpr unsigned kChannels = 7;
  static constexpr unsigned kGenerators = 4;
  static constexpr unsigned kRequestIds = 58;  // 0 none … 57 USART4_TX
  static constexpr unsigned kTriggerInputs = 23;
  enum : std::uint32_t { CSR = 0x80, CFR = 0x84, RGSR = 0x140, RGCFR = 0x144 };
  static constexpr std::uint32_t ccr(unsigned c) { return 4 * c; }
  static constexpr std::uint32_t rgcr(unsigned g) { return 0x100 + 4 * g; }

  explicit Dmamux(PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override;

  // A peripheral's request line as DMAREQ_ID `id`.
  void connect_request(unsigned id, DmaRequest& request);
  // A sync/trigger input.
  void connect_trigger(unsigned input, Signal<bool>& signal);
  // Channel c's request towards DMA1 channel c + 1, and the DMA's acknowledge of a transfer.
  Signal<bool>& channel_request(unsigned c) { return outputs_[c]; }
  void acknowledge(unsigned c);
  void complete(unsigned c) {
    if (DmaRequest* r = source(c)) r->complete();
  }
  Signal<bool>& irq() { return irq_; }

 protected:
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;

 private:
  struct Channel {
    unsigned passed = 0;  // requests forwarded since the last sync edge or event
    bool open = false;    // synchronisation: a sync edge opened the gate
  };
  DmaRequest* source(unsigned c) const;
  void update_channel(unsigned c);
  void trigger(unsigned input, bool level);
  void event(unsigned c);
  void update_irq();

  std::array<DmaRequest*, kRequestIds> requests_{};
  std::array<DmaRequest, kGenerators> generators_;
  std::array<unsigned, kGenerators> outstanding_{};
  std::array<Channel, kChannels> channels_{};
  std::array<Signal<bool>, kChannels> outputs_;
  std::array<Signal<bool>, 4> events_;  // sync/trigger inputs 16-19
  std::array<bool, kTriggerInputs> inputs_{};
  Signal<bool> irq_;
};

}  // namespace sim
