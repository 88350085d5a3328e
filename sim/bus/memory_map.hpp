// The STM32G070RB's memory map, stated once (RM0454 2.2, "Memory organization", and the
// datasheet's 128 KB flash, 36 KB SRAM): the bus lays its regions out from it, the ELF loader
// checks where an image may load with it, and the debugger's memory-map document is made from it.
#pragma once

#include <cstdint>

namespace sim::memory_map {

constexpr std::uint32_t kFlashBase = 0x0800'0000;
constexpr std::uint32_t kFlashSize = 128 * 1024;
constexpr std::uint32_t kFlashPageSize = 2 * 1024;  // the erase unit
constexpr std::uint32_t kSramBase = 0x2000'0000;
constexpr std::uint32_t kSramSize = 36 * 1024;
// Booting from main flash, flash also answers at 0.
constexpr std::uint32_t kBootAliasBase = 0;

// A block of the map answered by a device or a model rather than by memory.
struct Block {
  std::uint32_t base;
  std::uint32_t size;
  const char* name;
};

// The chip's blocks past flash and SRAM. A model maps its registers inside them; a register no
// model claims reads as zero and is reported.
constexpr Block kSystemMemory{0x1FFF'0000, 0x8000, "system memory"};
constexpr Block kApb{0x4000'0000, 0x1'8000, "APB"};
constexpr Block kAhb{0x4002'0000, 0x4000, "AHB"};
constexpr Block kIoport{0x5000'0000, 0x2000, "IOPORT"};
constexpr Block kPrivatePeripherals{0xE000'0000, 0x10'0000, "private peripheral bus"};
constexpr Block kBlocks[] = {kSystemMemory, kApb, kAhb, kIoport, kPrivatePeripherals};

// The peripheral blocks of the STM32G070RB, each with its own registers (RM0454 §2.2, "Peripheral
// register boundary addresses"; the GPIO ports one by one, only those of the LQFP64 part).
struct PeripheralBlock {
  std::uint32_t base;
  const char* name;
};
constexpr PeripheralBlock kPeripheralBlocks[] = {
    {0x4000'0400, "TIM3"},   {0x4000'1000, "TIM6"},   {0x4000'1400, "TIM7"},
    {0x4000'2000, "TIM14"},  {0x4000'2800, "RTC"},    {0x4000'2C00, "WWDG"},
    {0x4000'3000, "IWDG"},   {0x4000'3800, "SPI2"},   {0x4000'4400, "USART2"},
    {0x4000'4800, "USART3"}, {0x4000'4C00, "USART4"}, {0x4000'5400, "I2C1"},
    {0x4000'5800, "I2C2"},   {0x4000'7000, "PWR"},    {0x4000'B000, "TAMP"},
    {0x4001'0000, "SYSCFG"}, {0x4001'2400, "ADC"},    {0x4001'2C00, "TIM1"},
    {0x4001'3000, "SPI1"},   {0x4001'3800, "USART1"}, {0x4001'4000, "TIM15"},
    {0x4001'4400, "TIM16"},  {0x4001'4800, "TIM17"},  {0x4001'5800, "DBG"},
    {0x4002'0000, "DMA1"},   {0x4002'0800, "DMAMUX"}, {0x4002'1000, "RCC"},
    {0x4002'1800, "EXTI"},   {0x4002'2000, "FLASH"},  {0x4002'3000, "CRC"},
    {0x5000'0000, "GPIOA"},  {0x5000'0400, "GPIOB"},  {0x5000'0800, "GPIOC"},
    {0x5000'0C00, "GPIOD"},  {0x5000'1400, "GPIOF"},
};

// The span of the peripheral buses (APB, AHB and IOPORT lie inside it).
constexpr Block kPeripherals{0x4000'0000, 0x2000'0000, "peripherals"};

}  // namespace sim::memory_map
