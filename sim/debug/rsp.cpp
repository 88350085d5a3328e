#include "sim/debug/rsp.hpp"

#include <cstdio>

namespace sim::rsp {

std::optional<Event> Framer::next() {
  for (;;) {
    std::size_t start = 0;
    while (start < pending_.size() && pending_[start] != '$' && pending_[start] != '\x03') ++start;
    pending_.erase(0, start);  // acks and line noise
    if (pending_.empty()) return std::nullopt;
    if (pending_[0] == '\x03') {
      pending_.erase(0, 1);
      return Event{Event::Kind::kInterrupt, {}};
    }
    const auto hash = pending_.find('#');
    if (hash == std::string::npos) {
      // A new '$' inside an unfinished frame starts over from it (the old frame was lost).
      const auto restart = pending_.find('$', 1);
      if (restart != std::string::npos) {
        pending_.erase(0, restart);
        continue;
      }
      if (pending_.size() > kMaxPayload + 4) pending_.clear();
      return std::nullopt;
    }
    if (pending_.size() < hash + 3) return std::nullopt;
    const std::string_view body = std::string_view(pending_).substr(1, hash - 1);
    std::uint8_t sum = 0;
    for (char c : body) sum = std::uint8_t(sum + std::uint8_t(c));
    std::uint32_t expected = 0;
    const bool intact = body.size() <= kMaxPayload &&
                        parse_hex(std::string_view(pending_).substr(hash + 1, 2), expected) &&
                        expected == sum && body.find('$') == std::string_view::npos;
    Event event;
    if (intact) {
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '}' && i + 1 < body.size()) {
          event.payload += char(body[++i] ^ 0x20);
        } else {
          event.payload += body[i];
        }
      }
    } else {
      event.kind = Event::Kind::kBadChecksum;
    }
    pending_.erase(0, hash + 3);
    return event;
  }
}

bool Framer::interrupt_waiting() const {
  return pending_.find('\x03') != std::string::npos;
}

std::string frame(std::string_view payload) {
  std::string out = "$";
  std::uint8_t sum = 0;
  for (char c : payload) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      out += '}';
      sum = std::uint8_t(sum + '}');
      c = char(c ^ 0x20);
    }
    out += c;
    sum = std::uint8_t(sum + std::uint8_t(c));
  }
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum);
  return out + tail;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_hex(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return false;
    value = value << 4 | std::uint32_t(digit);
  }
  return true;
}

bool parse_bytes(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += char(high << 4 | low);
  }
  return true;
}

bool parse_u32_le(std::string_view hex, std::uint32_t& value) {
  std::string bytes;
  if (hex.size() != 8 || !parse_bytes(hex, bytes)) return false;
  value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | std::uint8_t(bytes[i]);
  return true;
}

std::string hex_u32_le(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                (value >> 16) & 0xFF, value >> 24);
  return text;
}

std::string hex_u32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string hex_text(std::string_view text) {
  std::string hex;
  char pair[3];
  for (char c : text) {
    std::snprintf(pair, sizeof pair, "%02x", unsigned(std::uint8_t(c)));
    hex += pair;
  }
  return hex;
}

}  // namespace sim::rsp
