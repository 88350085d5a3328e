// GDB remote-serial-protocol framing and the hex forms its packets use. The framer is a pure
// byte-in, event-out state machine (no sockets), so it can be tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim::rsp {

struct Event {
  enum class Kind {
    kPacket,       // an intact packet; payload is unescaped
    kInterrupt,    // a 0x03 outside a packet
    kBadChecksum,  // a frame whose checksum did not match (the sender expects '-')
  };
  Kind kind = Kind::kPacket;
  std::string payload;
};

class Framer {
 public:
  // Longest payload accepted; a longer frame is dropped as corrupt.
  static constexpr std::size_t kMaxPayload = 0x4000;

  void feed(std::string_view bytes) { pending_.append(bytes); }
  // The next complete event of the bytes fed so far; acks ('+', '-') and noise between frames
  // are skipped.
  std::optional<Event> next();
  void clear() { pending_.clear(); }
  bool interrupt_waiting() const;

 private:
  std::string pending_;
};

// "$payload#cs", with '#', '$', '}' and '*' escaped.
std::string frame(std::string_view payload);

int hex_digit(char c);
// Big-endian hex number as GDB writes addresses and lengths (1-8 digits); false on anything else.
bool parse_hex(std::string_view text, std::uint32_t& value);
// Pairs of hex digits to bytes; false on an odd length or a non-digit.
bool parse_bytes(std::string_view hex, std::string& bytes);
// A register value as target-order (little-endian) bytes.
bool parse_u32_le(std::string_view hex, std::uint32_t& value);
std::string hex_u32_le(std::uint32_t value);
std::string hex_u32(std::uint32_t value);  // big-endian, no leading zeros
std::string hex_text(std::string_view text);

}  // namespace sim::rsp
