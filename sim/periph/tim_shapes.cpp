// The members of the timer family and their register tables, built from the parts each has: the
// same register keeps its offset and its bits in every timer that has it (RM0454 §19.4, §20.4,
// §21.4, §22.4-22.6, §23.4; facts: stm32g070-timers-dma-system.md §1.2-1.3).
#include <array>

#include "sim/periph/tim.hpp"

namespace sim {

namespace {

struct TimTable {
  std::array<RegisterLayout, 27> rows{};
  unsigned count = 0;
  constexpr void add(const RegisterLayout& row) { rows[count++] = row; }
  constexpr std::span<const RegisterLayout> span() const { return {rows.data(), count}; }
};

// What the builder needs to know beyond the shape: the few registers only some members keep.
struct Extras {
  bool dma = true;          // UDE/CCxDE (TIM14 has no DMA request)
  bool dma_burst = false;   // DCR, DMAR
  bool cr2 = true;          // TIM14 has no CR2
  bool option = false;      // OR1
  bool af1 = false;         // AF1 (break inputs, ETR selection)
  bool tisel = false;       // TISEL
  bool channels56 = false;  // TIM1: CCMR3, CCR5, CCR6, AF2
  std::uint32_t bdtr = 0;   // BDTR bits
  std::uint32_t cr2_bits = 0;
  std::uint32_t af1_bits = 0;
  std::uint32_t af1_reset = 0;
};

constexpr std::uint32_t per_channel(unsigned channels, std::uint32_t first, unsigned stride) {
  std::uint32_t mask = 0;
  for (unsigned c = 0; c < channels; ++c) mask |= first << (stride * c);
  return mask;
}

constexpr std::uint32_t ccmr_half(bool present) {
  return present ? bits(7, 0) : 0;
}

// CR1, CR2, SMCR and the interrupt, status and event registers.
constexpr void add_control(TimTable& t, const TimShape& s, const Extras& x) {
  const unsigned n = s.channels;
  std::uint32_t cr1 = bit(0) | bit(1) | bit(2) | bit(3) | bit(7) | bit(11);
  if (n > 0) cr1 |= bits(9, 8);  // CKD
  if (s.up_down) cr1 |= bit(4);  // DIR; CMS is tagged
  t.add({.offset = Tim::CR1, .name = "CR1", .rw = cr1, .tagged = s.up_down ? bits(6, 5) : 0});
  if (x.cr2) t.add({.offset = Tim::CR2, .name = "CR2", .rw = x.cr2_bits});
  if (s.slave) {
    const std::uint32_t etr = s.up_down ? bits(15, 8) | bit(3) : 0;  // ETR fields, OCCS
    t.add({.offset = Tim::SMCR,
           .name = "SMCR",
           .rw = bits(2, 0) | bit(16) | bits(6, 4) | bits(21, 20) | bit(7),
           .tagged = etr});
  }
  std::uint32_t dier = bit(0) | per_channel(n, bit(1), 1);
  std::uint32_t sr = bit(0) | per_channel(n, bit(1), 1) | per_channel(n, bit(9), 1);
  std::uint32_t egr = bit(0) | per_channel(n, bit(1), 1);
  if (x.dma) dier |= bit(8) | per_channel(n, bit(9), 1);
  // COM (5), TRG (6) and break (7) share their bit in DIER, SR and EGR; DMA enables at 13, 14.
  const auto event = [&](bool present, unsigned b, bool dma) {
    if (!present) return;
    dier |= bit(b) | (x.dma && dma ? bit(b + 8) : 0);
    sr |= bit(b);
    egr |= bit(b);
  };
  event(s.complementary > 0, 5, true);
  event(s.break_dead_time, 7, false);
  event(s.slave, 6, true);
  if (x.channels56) {
    sr |= bit(8) | bit(13) | bit(16) | bit(17);
    egr |= bit(8);
  }
  t.add({.offset = Tim::DIER, .name = "DIER", .rw = dier});
  t.add({.offset = Tim::SR, .name = "SR", .w0c = sr});
  t.add({.offset = Tim::EGR, .name = "EGR", .w = egr});
}

// CCMR1/2, CCER, the time base and the compare registers.
constexpr void add_channels(TimTable& t, const TimShape& s, const Extras& x) {
  const unsigned n = s.channels;
  if (n > 0) {
    const std::uint32_t ch1 = ccmr_half(true) | bit(16), ch2 = n >= 2 ? bits(15, 8) | bit(24) : 0;
    t.add({.offset = Tim::CCMR1, .name = "CCMR1", .rw = ch1 | ch2});
  }
  if (n >= 4) t.add({.offset = Tim::CCMR2, .name = "CCMR2", .rw = bits(15, 0) | bit(16) | bit(24)});
  if (n > 0) {
    std::uint32_t ccer = per_channel(n, bit(0) | bit(1) | bit(3), 4);
    ccer |= per_channel(s.complementary, bit(2), 4);
    if (x.channels56) ccer |= bit(16) | bit(17) | bit(20) | bit(21);
    t.add({.offset = Tim::CCER, .name = "CCER", .rw = ccer});
  }
  t.add({.offset = Tim::CNT, .name = "CNT", .rw = bits(15, 0), .r = bit(31)});
  t.add({.offset = Tim::PSC, .name = "PSC", .rw = bits(15, 0)});
  t.add({.offset = Tim::ARR, .name = "ARR", .reset = 0xFFFF, .rw = bits(15, 0)});
  if (s.repetition != 0) t.add({.offset = Tim::RCR, .name = "RCR", .rw = s.repetition});
  constexpr const char* kCcrNames[] = {"CCR1", "CCR2", "CCR3", "CCR4"};
  for (unsigned c = 0; c < n; ++c)
    t.add({.offset = Tim::CCR1 + 4 * c, .name = kCcrNames[c], .rw = bits(15, 0)});
}

// BDTR, the DMA burst registers, and the option and input-selection registers.
constexpr void add_extras(TimTable& t, const TimShape& s, const Extras& x) {
  if (s.break_dead_time) t.add({.offset = Tim::BDTR, .name = "BDTR", .rw = x.bdtr});
  if (x.dma_burst) {
    t.add({.offset = Tim::DCR, .name = "DCR", .rw = bits(12, 8) | bits(4, 0)});
    t.add({.offset = Tim::DMAR, .name = "DMAR", .tagged = 0xFFFF'FFFF});
  }
  if (x.option) t.add({.offset = Tim::OR1, .name = "OR1", .tagged = bit(0)});
  if (x.channels56) {
    t.add({.offset = Tim::CCMR3,
           .name = "CCMR3",
           .tagged = bits(7, 2) | bits(15, 10) | bit(16) | bit(24)});
    t.add({.offset = Tim::CCR5, .name = "CCR5", .rw = bits(15, 0), .tagged = bits(31, 29)});
    t.add({.offset = Tim::CCR6, .name = "CCR6", .rw = bits(15, 0)});
  }
  if (x.af1) t.add({.offset = Tim::AF1, .name = "AF1", .reset = x.af1_reset, .rw = x.af1_bits});
  if (x.channels56)
    t.add({.offset = Tim::AF2, .name = "AF2", .reset = 1, .rw = bits(2, 0) | bits(11, 9)});
  const unsigned n = s.channels;
  if (x.tisel)
    t.add({.offset = Tim::TISEL,
           .name = "TISEL",
           .tagged = bits(3, 0) | (n >= 2 ? bits(11, 8) : 0) | (n >= 4 ? bits(27, 16) : 0)});
}

constexpr TimTable build(const TimShape& s, const Extras& x) {
  TimTable t;
  add_control(t, s, x);
  add_channels(t, s, x);
  add_extras(t, s, x);
  return t;
}

// CR2 bits by member (facts §1.3): CCPC 0, CCUS 2, CCDS 3, MMS 6:4, TI1S 7, OISx 8-14/16/18, MMS2.
constexpr std::uint32_t kCr2Advanced = bit(0) | bits(14, 2) | bit(16) | bit(18) | bits(23, 20);
constexpr std::uint32_t kCr2General = bits(7, 3);
constexpr std::uint32_t kCr2Tim15 = bit(0) | bits(10, 2);
constexpr std::uint32_t kCr2Tim16 = bit(0) | bit(2) | bit(3) | bit(8) | bit(9);
constexpr std::uint32_t kBdtrSmall = bits(19, 0) | bit(26) | bit(28);
constexpr std::uint32_t kBreakAf1 = bits(2, 0) | bits(11, 9);

constexpr TimShape kAdvancedParts{"TIM_ADV", 4, 3, true, 0xFFFF, true, true, true, true, {}};
constexpr TimShape kGeneralParts{"TIM_GP16", 4, 0, true, 0, false, true, false, true, {}};
constexpr TimShape kOneChannelParts{"TIM_1CH", 1, 0, false, 0, false, false, false, false, {}};
constexpr TimShape kTwoChannelCompParts{"TIM_2CH_CMP", 2,    1,     false, 0xFF,
                                        true,          true, false, true,  {}};
constexpr TimShape kOneChannelCompParts{"TIM_1CH_CMP", 1,     1,     false, 0xFF,
                                        true,          false, false, false, {}};
constexpr TimShape kBasicParts{"TIM_BASIC", 0, 0, false, 0, false, true, false, false, {}};

constexpr TimTable kAdvancedTable = build(kAdvancedParts, {.dma_burst = true,
                                                           .option = true,
                                                           .af1 = true,
                                                           .tisel = true,
                                                           .channels56 = true,
                                                           .bdtr = bits(29, 0),
                                                           .cr2_bits = kCr2Advanced,
                                                           .af1_bits = kBreakAf1 | bits(17, 14),
                                                           .af1_reset = 1});
constexpr TimTable kGeneralTable = build(kGeneralParts, {.dma_burst = true,
                                                         .option = true,
                                                         .af1 = true,
                                                         .tisel = true,
                                                         .cr2_bits = kCr2General,
                                                         .af1_bits = bits(17, 14)});
constexpr TimTable kOneChannelTable =
    build(kOneChannelParts, {.dma = false, .cr2 = false, .tisel = true});
constexpr TimTable kTwoChannelCompTable =
    build(kTwoChannelCompParts, {.dma_burst = true, .bdtr = kBdtrSmall, .cr2_bits = kCr2Tim15});
constexpr TimTable kOneChannelCompTable = build(kOneChannelCompParts, {.dma_burst = true,
                                                                       .af1 = true,
                                                                       .tisel = true,
                                                                       .bdtr = kBdtrSmall,
                                                                       .cr2_bits = kCr2Tim16,
                                                                       .af1_bits = kBreakAf1,
                                                                       .af1_reset = 1});
constexpr TimTable kBasicTable = build(kBasicParts, {.cr2_bits = bits(6, 4)});

constexpr TimShape with_table(TimShape shape, const TimTable& table) {
  shape.table = table.span();
  return shape;
}

}  // namespace

const TimShape Tim::kAdvanced = with_table(kAdvancedParts, kAdvancedTable);
const TimShape Tim::kGeneral = with_table(kGeneralParts, kGeneralTable);
const TimShape Tim::kOneChannel = with_table(kOneChannelParts, kOneChannelTable);
const TimShape Tim::kTwoChannelComp = with_table(kTwoChannelCompParts, kTwoChannelCompTable);
const TimShape Tim::kOneChannelComp = with_table(kOneChannelCompParts, kOneChannelCompTable);
const TimShape Tim::kBasic = with_table(kBasicParts, kBasicTable);

}  // namespace sim
