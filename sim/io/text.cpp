#include "sim/io/text.hpp"

#include <cstdint>
#include <cstdio>

namespace sim {
namespace {

// Length of the valid UTF-8 sequence starting at `at` (1 to 4), or 0 if it is not one.
std::size_t utf8_length(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool hidden(char32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0xFEFF || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0x2028 || code == 0x2029;
}

void escape(std::string& out, std::string_view bytes) {
  char text[8];
  for (char c : bytes) {
    std::snprintf(text, sizeof text, "\\x%02X",
                  static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    out += text;
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[at++];
      continue;
    }
    char32_t code = 0;
    const std::size_t length = byte < 0x80 ? 0 : utf8_length(text, at, code);
    if (length == 0) {
      escape(out, text.substr(at, 1));
      ++at;
    } else if (hidden(code)) {
      escape(out, text.substr(at, length));
      at += length;
    } else {
      out += text.substr(at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace

bool split_decimal(std::string_view text, std::string_view& whole, std::string_view& fraction) {
  const auto digits_or_empty = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  const auto point = text.find('.');
  whole = text.substr(0, point);
  fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  return !(whole.empty() && fraction.empty()) && digits_or_empty(whole) &&
         digits_or_empty(fraction);
}

std::string one_line(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return escaped(text);
  const std::size_t keep = limit / 2;
  return escaped(text.substr(0, keep)) + "..." + escaped(text.substr(text.size() - keep));
}

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string quoted(std::string_view text) {
  return "'" + one_line(shortened(text)) + "'";
}

}  // namespace sim
