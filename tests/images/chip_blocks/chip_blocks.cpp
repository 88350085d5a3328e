// What a bare-metal driver expects of TIM3, TIM14, DMA1, DMAMUX and the triggered ADC, in
// register writes only: TIM14 interrupts every 1 ms (IRQ 19); TIM3 makes a 10 kHz PWM of 25 % on
// PA6 (AF1) and triggers ADC conversions of PA1 on each update (TRGO, EXTSEL 011), which DMA
// channel 1 (DMAMUX request 5) writes round a buffer; DMA channel 2 copies a table memory to
// memory; DMA channel 3 is pointed at an address no block answers. The results land in
// variables the test reads: tim14_ticks, adc_buffer, copy_flags, error_flags, error_ccr.
#include <cstdint>

namespace {

struct Reg {
  std::uint32_t address;
  volatile std::uint32_t& operator*() const {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
  }
};
constexpr Reg at(std::uint32_t base, std::uint32_t offset) {
  return {base + offset};
}

constexpr std::uint32_t kFlash = 0x4002'2000, kRcc = 0x4002'1000, kGpioA = 0x5000'0000;
constexpr std::uint32_t kTim3 = 0x4000'0400, kTim14 = 0x4000'2000, kAdc = 0x4001'2400;
constexpr std::uint32_t kDma = 0x4002'0000, kDmamux = 0x4002'0800, kNvicIser = 0xE000'E100;

constexpr Reg kRccCr = at(kRcc, 0x00), kRccCfgr = at(kRcc, 0x08), kRccPllcfgr = at(kRcc, 0x0C);
constexpr Reg kRccIopenr = at(kRcc, 0x34), kRccAhbenr = at(kRcc, 0x38);
constexpr Reg kRccApbenr1 = at(kRcc, 0x3C), kRccApbenr2 = at(kRcc, 0x40);
constexpr Reg kModer = at(kGpioA, 0x00), kAfrl = at(kGpioA, 0x20);
constexpr Reg kAdcIsr = at(kAdc, 0x00), kAdcCr = at(kAdc, 0x08), kAdcCfgr1 = at(kAdc, 0x0C);
constexpr Reg kAdcCfgr2 = at(kAdc, 0x10), kAdcChselr = at(kAdc, 0x28);
constexpr std::uint32_t kAdcDr = kAdc + 0x40;

// DMA channel n (1-7) registers, DMAMUX channel n - 1.
constexpr Reg dma_ccr(unsigned n) {
  return at(kDma, 0x08 + 0x14 * (n - 1));
}
constexpr Reg dma_cndtr(unsigned n) {
  return at(kDma, 0x0C + 0x14 * (n - 1));
}
constexpr Reg dma_cpar(unsigned n) {
  return at(kDma, 0x10 + 0x14 * (n - 1));
}
constexpr Reg dma_cmar(unsigned n) {
  return at(kDma, 0x14 + 0x14 * (n - 1));
}
constexpr Reg dmamux_ccr(unsigned n) {
  return at(kDmamux, 4 * (n - 1));
}
constexpr Reg kDmaIsr = at(kDma, 0x00);

constexpr std::uint32_t kTable[16] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};

}  // namespace

extern "C" {
volatile std::uint32_t tim14_ticks;
std::uint16_t adc_buffer[8];
std::uint32_t copy_buffer[16];
volatile std::uint32_t copy_flags, error_flags, error_ccr, done;
}

namespace {

void wait_set(Reg r, std::uint32_t mask) {
  while ((*r & mask) == 0) {
  }
}

void clock_64mhz() {
  *at(kFlash, 0) = 0x602;                                   // 2 wait states, prefetch, cache
  *kRccPllcfgr = 2u | (8u << 8) | (1u << 17) | (1u << 29);  // HSI16 x8 /2
  *kRccCr = *kRccCr | (1u << 24);
  wait_set(kRccCr, 1u << 25);
  *kRccPllcfgr = *kRccPllcfgr | (1u << 28);
  *kRccCfgr = 2;
  while ((*kRccCfgr & 0x38) != 0x10) {
  }
}

// TIM14: PSC 63, ARR 999: an update every 1 ms, UIE, IRQ 19.
void tick_timer() {
  *kRccApbenr2 = *kRccApbenr2 | (1u << 15);
  *at(kTim14, 0x28) = 63;
  *at(kTim14, 0x2C) = 999;
  *at(kTim14, 0x14) = 1;  // UG
  *at(kTim14, 0x10) = 0;
  *at(kTim14, 0x0C) = 1;
  *reinterpret_cast<volatile std::uint32_t*>(kNvicIser) = 1u << 19;
  *at(kTim14, 0x00) = 1;
}

// TIM3 CH1 PWM 1 on PA6 (AF1): 1 MHz counter, 100 counts, CCR1 25; TRGO on update.
void pwm() {
  *kRccIopenr = *kRccIopenr | 1u;
  *kAfrl = (*kAfrl & ~(0xFu << 24)) | (1u << 24);
  *kModer = (*kModer & ~(3u << 12)) | (2u << 12);
  *kRccApbenr1 = *kRccApbenr1 | (1u << 1);
  *at(kTim3, 0x28) = 63;
  *at(kTim3, 0x2C) = 99;
  *at(kTim3, 0x18) = 0x68;  // OC1M PWM 1, OC1PE
  *at(kTim3, 0x34) = 25;
  *at(kTim3, 0x20) = 1;     // CC1E
  *at(kTim3, 0x14) = 1;     // UG (TRGO is still in reset mode: before the ADC is armed)
  *at(kTim3, 0x04) = 0x20;  // MMS 010: TRGO on update
}

// ADC channel 1, triggered by TIM3_TRGO on the rising edge, DMA circular into adc_buffer.
void triggered_adc() {
  *kRccAhbenr = *kRccAhbenr | 1u;  // DMA1EN
  *kRccApbenr2 = *kRccApbenr2 | (1u << 20);
  *kAdcCr = 1u << 28;                              // ADVREGEN
  for (int i = 0; i < 400; ++i) asm volatile("");  // 20 us at 64 MHz
  *kAdcCfgr2 = 1u << 30;                           // PCLK / 2
  *kAdcCfgr1 = (3u << 6) | (1u << 10) | 3u;        // EXTSEL TIM3_TRGO, rising, DMAEN, DMACFG
  *kAdcChselr = 1u << 1;
  wait_set(kAdcIsr, 1u << 13);  // CCRDY
  *kAdcCr = (1u << 28) | 1u;
  wait_set(kAdcIsr, 1u);  // ADRDY
  *dmamux_ccr(1) = 5;     // ADC
  *dma_cpar(1) = kAdcDr;
  *dma_cmar(1) = reinterpret_cast<std::uint32_t>(adc_buffer);
  *dma_cndtr(1) = 8;
  *dma_ccr(1) = (1u << 8) | (1u << 10) | (1u << 7) | (1u << 5) | 1u;  // 16-bit, MINC, CIRC, EN
  *kAdcCr = (1u << 28) | 1u | (1u << 2);                              // ADSTART: armed
}

// Memory to memory: 16 words from flash, then the flags of channel 2.
void copy_table() {
  *dma_cpar(2) = reinterpret_cast<std::uint32_t>(kTable);
  *dma_cmar(2) = reinterpret_cast<std::uint32_t>(copy_buffer);
  *dma_cndtr(2) = 16;
  *dma_ccr(2) = (1u << 14) | (2u << 8) | (2u << 10) | (1u << 6) | (1u << 7) | 1u;
  wait_set(kDmaIsr, 1u << 5);  // TCIF2
  copy_flags = (*kDmaIsr >> 4) & 0xF;
}

// A peripheral address no block answers: TEIF3, and the channel disables itself.
void bus_error() {
  *dma_cpar(3) = 0x6000'0000;
  *dma_cmar(3) = reinterpret_cast<std::uint32_t>(copy_buffer);
  *dma_cndtr(3) = 1;
  *dma_ccr(3) = (1u << 14) | 1u;
  wait_set(kDmaIsr, 1u << 11);  // TEIF3
  error_flags = (*kDmaIsr >> 8) & 0xF;
  error_ccr = *dma_ccr(3);
}

}  // namespace

extern "C" void chip_tim14() {
  *at(kTim14, 0x10) = 0;
  tim14_ticks = tim14_ticks + 1;
}

extern "C" [[noreturn]] void chip_reset() {
  tim14_ticks = 0;
  done = 0;
  clock_64mhz();
  tick_timer();
  pwm();
  triggered_adc();
  copy_table();
  bus_error();
  *at(kTim3, 0x00) = 1;  // CEN: PWM and conversions start together
  done = 1;
  for (;;) asm volatile("wfi");
}

extern "C" [[noreturn]] void chip_fault() {
  for (;;) {
  }
}

// Cortex-M0+ vectors up to TIM14 (IRQ 19): everything but TIM14 goes to the fault loop.
extern "C" [[gnu::section(".isr_vector"), gnu::used]] const void* const kChipVectors[16 + 20] = {
    reinterpret_cast<const void*>(0x20009000), reinterpret_cast<const void*>(&chip_reset),
    reinterpret_cast<const void*>(&chip_fault),  // NMI
    reinterpret_cast<const void*>(&chip_fault),  // HardFault
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<const void*>(&chip_fault),  // SVCall
    nullptr, nullptr,
    reinterpret_cast<const void*>(&chip_fault),  // PendSV
    reinterpret_cast<const void*>(&chip_fault),  // SysTick
    // IRQ 0-18
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault), reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_fault),
    reinterpret_cast<const void*>(&chip_tim14),  // IRQ 19: TIM14
};
