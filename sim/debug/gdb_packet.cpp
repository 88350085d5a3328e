#include "sim/debug/gdb_packet.hpp"

#include <cstdio>

#include "sim/util/hex.hpp"

namespace sim::gdb {
namespace {

std::uint8_t checksum(std::string_view payload) {
  std::uint8_t sum = 0;
  for (char c : payload) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  return sum;
}

}  // namespace

std::optional<Frame> next_frame(std::string& pending) {
  std::size_t at = 0;
  while (at < pending.size() && pending[at] != '$' && pending[at] != '\x03') ++at;
  pending.erase(0, at);  // acknowledgements and line noise
  if (pending.empty()) return std::nullopt;
  if (pending[0] == '\x03') {
    pending.erase(0, 1);
    return Frame{Frame::Kind::kInterrupt, {}};
  }
  const auto hash = pending.find('#');
  if (hash == std::string::npos && pending.size() > kMaxFrame) {
    pending.clear();  // no end in sight: a debugger never sends this much in one packet
    return Frame{Frame::Kind::kTooLong, {}};
  }
  if (hash == std::string::npos || pending.size() < hash + 3) return std::nullopt;
  Frame result;
  result.payload = pending.substr(1, hash - 1);
  std::uint32_t expected = 0;
  const bool intact = parse_hex(std::string_view(pending).substr(hash + 1, 2), expected) &&
                      expected == checksum(result.payload);
  result.kind = intact ? Frame::Kind::kPacket : Frame::Kind::kBadChecksum;
  pending.erase(0, hash + 3);
  if (intact && result.payload.find('}') != std::string::npos) {
    std::string plain;  // binary data (X, vFlashWrite): '}' escapes the next byte, XOR 0x20
    for (std::size_t i = 0; i < result.payload.size(); ++i) {
      if (result.payload[i] == '}' && i + 1 < result.payload.size()) {
        plain += static_cast<char>(result.payload[++i] ^ 0x20);
      } else {
        plain += result.payload[i];
      }
    }
    result.payload = std::move(plain);
  }
  return result;
}

std::string frame(std::string_view payload) {
  std::string body;
  for (const char c : payload) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      body += '}';
      body += static_cast<char>(c ^ 0x20);
    } else {
      body += c;
    }
  }
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", checksum(body));
  return "$" + body + tail;
}

std::string hex_u32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

bool parse_hex(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool parse_bytes(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}

bool parse_u32_le(std::string_view hex, std::uint32_t& value) {
  std::string bytes;
  if (hex.size() != 8 || !parse_bytes(hex, bytes)) return false;
  value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
  return true;
}

std::string hex_u32_le(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                (value >> 16) & 0xFF, value >> 24);
  return text;
}

std::string hex_text(std::string_view text) {
  std::string hex;
  char pair[3];
  for (char c : text) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    hex += pair;
  }
  return hex;
}

}  // namespace sim::gdb
