#include "sim/periph/pwr.hpp"

namespace sim {

namespace {

constexpr std::uint32_t kVos = bits(10, 9), kVosf = bit(10);

constexpr RegisterLayout kRegisters[] = {
    {.offset = Pwr::CR1,
     .name = "CR1",
     .reset = 0x0000'0208,
     .rw = bits(5, 3) | bit(8) | kVos,
     .tagged = bits(2, 0) | bit(14)},
    {.offset = Pwr::CR3,
     .name = "CR3",
     .reset = 0x0000'8000,
     .rw = bit(15),
     .tagged = bits(5, 0) | bit(10)},
    {.offset = Pwr::CR4, .name = "CR4", .reset = 0, .tagged = bits(5, 0) | bit(8) | bit(9)},
    {.offset = Pwr::SR1, .name = "SR1", .reset = 0, .r = bits(5, 0) | bit(8) | bit(15)},
    {.offset = Pwr::SR2,
     .name = "SR2",
     .reset = 0x0000'0080,
     .r = bit(7) | bit(8) | bit(9) | kVosf},
    {.offset = Pwr::SCR, .name = "SCR", .reset = 0, .w = bits(5, 0) | bit(8)},
    {.offset = Pwr::PUCRA, .name = "PUCRA", .tagged = bits(15, 0)},
    {.offset = Pwr::PDCRA, .name = "PDCRA", .tagged = bits(15, 0)},
    {.offset = Pwr::PUCRB, .name = "PUCRB", .tagged = bits(15, 0)},
    {.offset = Pwr::PDCRB, .name = "PDCRB", .tagged = bits(15, 0)},
    {.offset = Pwr::PUCRC, .name = "PUCRC", .tagged = bits(15, 0)},
    {.offset = Pwr::PDCRC, .name = "PDCRC", .tagged = bits(15, 0)},
    {.offset = Pwr::PUCRD, .name = "PUCRD", .tagged = bits(15, 0)},
    {.offset = Pwr::PDCRD, .name = "PDCRD", .tagged = bits(15, 0)},
    {.offset = Pwr::PUCRF, .name = "PUCRF", .tagged = bits(15, 0)},
    {.offset = Pwr::PDCRF, .name = "PDCRF", .tagged = bits(15, 0)},
};

}  // namespace

Pwr::Pwr(PeriphContext context)
    : RegisterDevice("PWR", kRegisters, 0x400, context),
      vos_event_(context.scheduler, [this] { vos_settled(); }) {
  clocks_.on_change([this](const ClockState& state) { check_range(state); });
}

void Pwr::reset() {
  RegisterDevice::reset();
  vos_event_.cancel();
}

bool Pwr::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  store(offset, value, lanes);
  if (offset == CR1 && (lanes & kVos) != 0) {
    const unsigned vos = field(reg(CR1), 10, 9);
    if (vos == 0 || vos == 3) report(CR1, "VOS set to a reserved value");
    reg(SR2) |= kVosf;
    vos_event_.at(scheduler_.now() + kVosSettleTime);
    check_range(clocks_.state());
  }
  return true;
}

void Pwr::vos_settled() {
  if (faults_.vosf_never_clears) return;
  reg(SR2) &= ~kVosf;
}

void Pwr::check_range(const ClockState& clocks) {
  if (field(reg(CR1), 10, 9) == 2 && clocks.sysclk_hz > 16'000'000)
    report(CR1, "voltage range 2 with SYSCLK above 16 MHz");
}

}  // namespace sim
