#include "sim/io/time_text.hpp"

#include <cstdio>
#include <cstring>

#include "sim/io/text.hpp"

namespace sim {

Picos parse_time(std::string_view text) {
  static constexpr struct {
    const char* suffix;
    Picos scale;
  } kUnits[] = {{"ms", picos_from_ms(1)},
                {"us", picos_from_us(1)},
                {"ns", picos_from_ns(1)},
                {"s", picos_from_s(1)}};
  for (const auto& unit : kUnits) {
    if (!text.ends_with(unit.suffix)) continue;
    const std::string_view number = text.substr(0, text.size() - std::strlen(unit.suffix));
    std::string_view whole, fraction;
    if (!split_decimal(number, whole, fraction)) break;
    // Whole part and fraction separately, so that 1.1s is exactly 1'100'000'000'000 ps.
    constexpr Picos kLimit = picos_from_s(86400) * 100;  // a hundred days: beyond any run
    Picos picos = 0;
    for (char c : whole) {
      picos = picos * 10 + Picos(c - '0');
      if (picos > kLimit / unit.scale) throw InputError("time " + quoted(text) + " too large");
    }
    picos *= unit.scale;
    Picos digit_scale = unit.scale;
    for (char c : fraction) {
      if (digit_scale % 10 != 0) {
        if (c != '0') throw InputError("time " + quoted(text) + " finer than a picosecond");
        continue;
      }
      digit_scale /= 10;
      picos += Picos(c - '0') * digit_scale;
    }
    return picos;
  }
  throw InputError("bad time " + quoted(text) + " (a number with s, ms, us or ns)");
}

std::string format_time(Picos time) {
  std::string text = std::to_string(time / kPicosPerSecond);
  if (const Picos fraction = time % kPicosPerSecond) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%012llu", static_cast<unsigned long long>(fraction));
    std::string_view shown = digits;
    text += shown.substr(0, shown.find_last_not_of('0') + 1);
  }
  return text + "s";
}

std::string duration_text(Picos time) {
  if (time % picos_from_s(1) == 0) return std::to_string(time / picos_from_s(1)) + "s";
  if (time % picos_from_ms(1) == 0) return std::to_string(time / picos_from_ms(1)) + "ms";
  if (time % picos_from_us(1) == 0) return std::to_string(time / picos_from_us(1)) + "us";
  if (time % picos_from_ns(1) == 0) return std::to_string(time / picos_from_ns(1)) + "ns";
  return format_time(time);  // exact to the picosecond: a run saved by hand stops between cycles
}

std::string seconds_text(Picos time, int decimals) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f s", decimals, seconds_of(time));
  return text;
}

}  // namespace sim
