#include "sim/periph/exti.hpp"

namespace sim {

namespace {

constexpr std::uint32_t kLines = bits(15, 0);
constexpr std::uint32_t kPortSelect = 0x0707'0707;  // 3 bits per byte lane

constexpr RegisterLayout kRegisters[] = {
    {.offset = Exti::RTSR1, .name = "RTSR1", .reset = 0, .rw = kLines},
    {.offset = Exti::FTSR1, .name = "FTSR1", .reset = 0, .rw = kLines},
    {.offset = Exti::SWIER1, .name = "SWIER1", .reset = 0, .w = kLines},
    {.offset = Exti::RPR1, .name = "RPR1", .reset = 0, .w1c = kLines},
    {.offset = Exti::FPR1, .name = "FPR1", .reset = 0, .w1c = kLines},
    {.offset = Exti::EXTICR1, .name = "EXTICR1", .reset = 0, .rw = kPortSelect},
    {.offset = Exti::EXTICR2, .name = "EXTICR2", .reset = 0, .rw = kPortSelect},
    {.offset = Exti::EXTICR3, .name = "EXTICR3", .reset = 0, .rw = kPortSelect},
    {.offset = Exti::EXTICR4, .name = "EXTICR4", .reset = 0, .rw = kPortSelect},
    {.offset = Exti::IMR1, .name = "IMR1", .reset = 0xFFF8'0000, .rw = 0xFFFF'FFFF},
    {.offset = Exti::EMR1, .name = "EMR1", .reset = 0, .tagged = 0xFFFF'FFFF},
};

}  // namespace

Exti::Exti(PeriphContext context) : RegisterDevice("EXTI", kRegisters, 0x400, context) {}

void Exti::reset() {
  RegisterDevice::reset();
  update_irq();
}

unsigned Exti::selected_port(unsigned line) const {
  const std::uint32_t cr = reg(EXTICR1 + 4 * (line / 4));
  return field(cr, 8 * (line % 4) + 7, 8 * (line % 4));
}

void Exti::pin_changed(unsigned port_code, unsigned line, bool level) {
  if (line > 15 || selected_port(line) != port_code) return;
  lines_[line].set(level);
  if (level && (reg(RTSR1) & bit(line)) != 0) reg(RPR1) |= bit(line);
  if (!level && (reg(FTSR1) & bit(line)) != 0) reg(FPR1) |= bit(line);
  update_irq();
}

bool Exti::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset == SWIER1)
    reg(RPR1) |= value & lanes & kLines;
  else
    store(offset, value, lanes);
  update_irq();
  return true;
}

void Exti::update_irq() {
  const std::uint32_t pending = (reg(RPR1) | reg(FPR1)) & reg(IMR1) & kLines;
  irqs_[kLines0To1].set((pending & 0x0003) != 0);
  irqs_[kLines2To3].set((pending & 0x000C) != 0);
  irqs_[kLines4To15].set((pending & 0xFFF0) != 0);
}

}  // namespace sim
