// A USART of the STM32G070 in asynchronous mode (the USART2 instance of this board): frame format
// from CR1/CR2 (7, 8 or 9 bits with parity as the MSB, 0.5-2 stop bits), baud rate from BRR,
// OVER8, PRESC and the kernel clock, transmit and receive with the 1-entry data registers or the
// 8-entry FIFOs (FIFOEN), ISR flags, ICR, RQR flushes and the interrupt (IRQ 28 for USART2).
// A byte written to TDR leaves on the TX output as start bit, data bits LSB first, parity and
// stop bits at the line's bit time, one event per level change; TC rises when the last stop bit
// ends. The receiver samples the RX input at mid-bit and delivers at the middle of the stop bit.
//
// Model choices: TEACK and REACK rise one bit time after TE/RE (with UE); setting TE first sends
// an idle frame, and data waits for its end. A BRR below 16 or a stopped kernel clock keeps the
// USART from running (reported). Fields the chip lets change only while UE is 0 are kept and the
// write reported. Writing TDR while TXE is 0 replaces the pending byte (reported), as on the chip.
// A change of the kernel clock takes effect from the next frame. TX drives its pin while UE and
// TE are set or a frame is still going out. IDLE, LIN, smartcard, IrDA, synchronous mode, RS-485,
// hardware flow control, auto-baud, wake-up, receiver time-out, inversion/swap and the FIFO
// threshold flags are tagged or reported. The registers take 8-, 16- and 32-bit accesses.
#pragma once

#include <array>
#include <deque>

#include "sim/periph/dma_request.hpp"
#include "sim/periph/register_device.hpp"
#include "sim/periph/signal.hpp"
#include "sim/periph/uart_frame.hpp"
#include "sim/time/clock_input.hpp"
#include "sim/time/event_slot.hpp"

namespace sim {

class Usart : public RegisterDevice {
 public:
  enum : std::uint32_t {
    CR1 = 0x00,
    CR2 = 0x04,
    CR3 = 0x08,
    BRR = 0x0C,
    GTPR = 0x10,
    RTOR = 0x14,
    RQR = 0x18,
    ISR = 0x1C,
    ICR = 0x20,
    RDR = 0x24,
    TDR = 0x28,
    PRESC = 0x2C
  };
  // `name` is the instance's ("USART2"); its base, interrupt and clocks are the wiring's.
  Usart(const char* name, PeriphContext context);
  void reset() override;
  void state(StateArchive& archive) override {
    RegisterDevice::state(archive);
    archive(tx_, irq_, teack_event_, reack_event_, idle_frame_event_, tx_event_, rx_event_,
            tx_fifo_, shifting_, tx_level_, idle_until_, transitions_, transition_count_,
            transition_next_, rx_fifo_, rdr_, rx_level_, receiving_, rx_start_, rx_format_,
            rx_clock_, rx_line_, rx_dma_.line, tx_dma_.line);
  }

  Signal<Drive>& tx() { return tx_; }
  // The RX pin as the alternate-function input sees it.
  void rx_input(bool level);
  Signal<bool>& irq() { return irq_; }
  // DMA requests (CR3.DMAR with RXNE, CR3.DMAT with TXE): DMAMUX lines USARTx_RX / USARTx_TX.
  DmaRequest& rx_dma() { return rx_dma_; }
  DmaRequest& tx_dma() { return tx_dma_; }
  // The kernel clock (RCC_CCIPR's selection for this instance).
  ClockInput& kernel_clock() { return kernel_clock_; }

 protected:
  std::uint32_t read_register(std::uint32_t offset, std::uint32_t stored) override;
  // An RDR read takes the next received byte, if there is one.
  std::optional<std::uint32_t> peek_register(std::uint32_t offset, std::uint32_t stored) override;
  bool write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) override;
  // RDR pops the receive FIFO; every other register reads its stored contents.
  bool read_steady(std::uint32_t offset) const override { return offset != RDR; }

 private:
  struct Transition {
    Picos time;
    bool level;
    void state(StateArchive& archive) { archive(time, level); }  // fields, not the padding
  };

  void write_cr1(std::uint32_t value, std::uint32_t lanes);
  void write_locked(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes,
                    std::uint32_t locked_when_enabled);
  void write_tdr(std::uint32_t value);
  void disable();
  UartFormat format() const;
  BitClock bit_clock();
  unsigned capacity() const;
  void try_start_tx();
  void tx_step();
  void rx_sample();
  void set_flag(std::uint32_t flag, bool on);
  void update_flags();
  void update_pins();
  void update_irq();

  Signal<Drive> tx_;
  Signal<bool> irq_;
  DmaRequest rx_dma_, tx_dma_;
  EventSlot teack_event_;
  EventSlot reack_event_;
  EventSlot idle_frame_event_;
  EventSlot tx_event_;
  EventSlot rx_event_;

  std::deque<std::uint16_t> tx_fifo_;
  bool shifting_ = false;
  bool tx_level_ = true;
  Picos idle_until_ = 0;
  std::array<Transition, 14> transitions_{};
  unsigned transition_count_ = 0;
  unsigned transition_next_ = 0;

  std::deque<std::uint16_t> rx_fifo_;
  std::uint16_t rdr_ = 0;
  bool rx_level_ = true;
  bool receiving_ = false;
  Picos rx_start_ = 0;
  UartFormat rx_format_;
  BitClock rx_clock_;
  LineRecorder rx_line_;
  ClockInput kernel_clock_{"kernel clock"};
};

}  // namespace sim
