// A busy board for the simulator benchmark: 64 MHz from the PLL, TIM6 interrupting every 1 ms,
// TIM1 making a 10 kHz PWM on PA8 whose duty follows ADC1 converting PA1 continuously, USART2
// sending text back to back at 115200 baud, LD4 toggled every 100 ticks. The core polls and
// computes without ever sleeping. Register writes only, no libraries.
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
constexpr std::uint32_t kTim1 = 0x4001'2C00, kTim6 = 0x4000'1000, kAdc = 0x4001'2400;
constexpr std::uint32_t kUsart2 = 0x4000'4400, kNvicIser = 0xE000'E100;

constexpr Reg kFlashAcr = at(kFlash, 0x00);
constexpr Reg kRccCr = at(kRcc, 0x00), kRccCfgr = at(kRcc, 0x08), kRccPllcfgr = at(kRcc, 0x0C);
constexpr Reg kRccIopenr = at(kRcc, 0x34), kRccApbenr1 = at(kRcc, 0x3C);
constexpr Reg kRccApbenr2 = at(kRcc, 0x40);
constexpr Reg kModer = at(kGpioA, 0x00), kPupdr = at(kGpioA, 0x0C), kBsrr = at(kGpioA, 0x18);
constexpr Reg kAfrl = at(kGpioA, 0x20), kAfrh = at(kGpioA, 0x24), kOdr = at(kGpioA, 0x14);
constexpr Reg kTim6Cr1 = at(kTim6, 0x00), kTim6Dier = at(kTim6, 0x0C), kTim6Sr = at(kTim6, 0x10);
constexpr Reg kTim6Egr = at(kTim6, 0x14), kTim6Psc = at(kTim6, 0x28), kTim6Arr = at(kTim6, 0x2C);
constexpr Reg kTim1Cr1 = at(kTim1, 0x00), kTim1Egr = at(kTim1, 0x14), kTim1Ccmr1 = at(kTim1, 0x18);
constexpr Reg kTim1Ccer = at(kTim1, 0x20), kTim1Psc = at(kTim1, 0x28), kTim1Arr = at(kTim1, 0x2C);
constexpr Reg kTim1Ccr1 = at(kTim1, 0x34), kTim1Bdtr = at(kTim1, 0x44);
constexpr Reg kAdcIsr = at(kAdc, 0x00), kAdcCr = at(kAdc, 0x08), kAdcCfgr1 = at(kAdc, 0x0C);
constexpr Reg kAdcCfgr2 = at(kAdc, 0x10), kAdcChselr = at(kAdc, 0x28), kAdcDr = at(kAdc, 0x40);
constexpr Reg kUartCr1 = at(kUsart2, 0x00), kUartBrr = at(kUsart2, 0x0C);
constexpr Reg kUartIsr = at(kUsart2, 0x1C), kUartTdr = at(kUsart2, 0x28);

constexpr char kText[] = "nivara board benchmark: TIM1 PWM, TIM6 tick, ADC1 CONT, USART2 TX\r\n";

volatile std::uint32_t ticks;
std::uint32_t work[64];

void wait_set(Reg r, std::uint32_t mask) {
  while ((*r & mask) == 0) {
  }
}

void clock_64mhz() {
  *kFlashAcr = 0x602;                                       // 2 wait states, prefetch, cache
  *kRccPllcfgr = 2u | (8u << 8) | (1u << 17) | (1u << 29);  // HSI16 x8 /2
  *kRccCr = *kRccCr | (1u << 24);                           // PLLON
  wait_set(kRccCr, 1u << 25);                               // PLLRDY
  *kRccPllcfgr = *kRccPllcfgr | (1u << 28);                 // PLLREN
  *kRccCfgr = 2;                                            // SW = PLL
  while ((*kRccCfgr & 0x38) != 0x10) {
  }
}

void pins() {
  *kRccIopenr = *kRccIopenr | 1u;
  // PA1 analogue, PA2/PA3 AF1 with pull-ups, PA5 output, PA8 AF2.
  *kAfrl = (1u << 8) | (1u << 12);
  *kAfrh = 2u;
  *kPupdr = (*kPupdr & ~0xF0u) | 0x50u;
  std::uint32_t moder = *kModer;
  moder &= ~((3u << 4) | (3u << 6) | (3u << 10) | (3u << 16));
  moder |= (2u << 4) | (2u << 6) | (1u << 10) | (2u << 16);
  *kModer = moder;
}

void tick_timer() {
  *kRccApbenr1 = *kRccApbenr1 | (1u << 4);
  *kTim6Psc = 63;
  *kTim6Arr = 999;
  *kTim6Egr = 1;
  *kTim6Sr = 0;
  *kTim6Dier = 1;
  *reinterpret_cast<volatile std::uint32_t*>(kNvicIser) = 1u << 17;
  *kTim6Cr1 = 1;
}

void pwm() {
  *kRccApbenr2 = *kRccApbenr2 | (1u << 11);
  *kTim1Psc = 63;  // 1 MHz counter, 100 counts: 10 kHz
  *kTim1Arr = 99;
  *kTim1Egr = 1;
  *kTim1Ccmr1 = 0x68;  // PWM mode 1, CCR1 preload
  *kTim1Ccr1 = 50;
  *kTim1Ccer = 1;
  *kTim1Bdtr = 1u << 15;
  *kTim1Cr1 = 1;
}

void converter() {
  *kRccApbenr2 = *kRccApbenr2 | (1u << 20);
  *kAdcCr = 1u << 28;                              // ADVREGEN
  for (int i = 0; i < 400; ++i) asm volatile("");  // the regulator's 20 us at 64 MHz
  *kAdcCfgr2 = 1u << 30;                           // PCLK / 2
  *kAdcCfgr1 = 1u << 13;                           // CONT
  *kAdcChselr = 1u << 1;
  wait_set(kAdcIsr, 1u << 13);  // CCRDY
  *kAdcCr = (1u << 28) | 1u;
  wait_set(kAdcIsr, 1u);  // ADRDY
  *kAdcCr = (1u << 28) | 1u | (1u << 2);
}

void serial() {
  *kRccApbenr1 = *kRccApbenr1 | (1u << 17);
  *kUartBrr = 556;
  *kUartCr1 = 0xC;
  *kUartCr1 = 0xD;
  wait_set(kUartIsr, 1u << 21);  // TEACK
}

}  // namespace

extern "C" void bench_tick() {
  *kTim6Sr = 0;
  ticks = ticks + 1;
}

extern "C" [[noreturn]] void bench_reset() {
  ticks = 0;
  clock_64mhz();
  pins();
  tick_timer();
  pwm();
  converter();
  serial();
  unsigned next = 0;
  std::uint32_t mix = 1;
  std::uint32_t last_toggle = 0;
  for (;;) {
    if (*kUartIsr & (1u << 7)) {
      *kUartTdr = static_cast<std::uint8_t>(kText[next]);
      next = kText[next + 1] != 0 ? next + 1 : 0;
    }
    const std::uint32_t code = *kAdcDr;
    *kTim1Ccr1 = code * 100 / 4095;
    for (unsigned i = 0; i < 64; ++i) {
      mix = mix * 1664525u + 1013904223u + code;
      work[i] ^= mix >> 7;
    }
    if (ticks - last_toggle >= 100) {
      last_toggle = ticks;
      *kBsrr = (*kOdr & (1u << 5)) ? (1u << 21) : (1u << 5);
    }
  }
}

extern "C" [[noreturn]] void bench_fault() {
  for (;;) {
  }
}

// Cortex-M0+ vectors up to TIM6 (IRQ 17): everything but the tick goes to the fault loop.
extern "C" [[gnu::section(".isr_vector"), gnu::used]] const void* const kBenchVectors[16 + 18] = {
    reinterpret_cast<const void*>(0x20009000), reinterpret_cast<const void*>(&bench_reset),
    reinterpret_cast<const void*>(&bench_fault),  // NMI
    reinterpret_cast<const void*>(&bench_fault),  // HardFault
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<const void*>(&bench_fault),  // SVCall
    nullptr, nullptr,
    reinterpret_cast<const void*>(&bench_fault),  // PendSV
    reinterpret_cast<const void*>(&bench_fault),  // SysTick
    // IRQ 0-16
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault), reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_fault),
    reinterpret_cast<const void*>(&bench_tick),  // IRQ 17: TIM6
};
