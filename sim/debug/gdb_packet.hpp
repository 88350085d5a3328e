// The framing of the GDB remote serial protocol ("$payload#cs", the 0x03 interrupt byte, '+'/'-'
// acknowledgements) and the hex fields inside packets, apart from the server so that a fuzzer
// can feed them any bytes. GDB manual, "Remote Protocol": Overview and Packets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim::gdb {

struct Frame {
  enum class Kind {
    kPacket,       // a packet with a good checksum: acknowledge with '+'
    kBadChecksum,  // a packet whose checksum does not match: answer '-' and drop it
    kTooLong,      // kMaxFrame bytes without the end of the packet: dropped, and the rest with it
    kInterrupt,    // the 0x03 byte outside a packet (Ctrl-C)
  };
  Kind kind = Kind::kPacket;
  std::string payload;
};

// Longer than this without its end, a packet is dropped as garbled (the server asks for
// packets of at most 16 KiB: PacketSize=4000, in hex).
constexpr std::size_t kMaxFrame = 64 * 1024;

// Takes the next frame off the front of `pending`, dropping acknowledgements and noise before
// it; nothing when `pending` holds no complete frame yet (the partial one stays). The payload of
// a good packet comes unescaped ('}' x becomes x ^ 0x20, as binary data is sent).
std::optional<Frame> next_frame(std::string& pending);
// "$payload#cs" for sending, with '#', '$', '}' and '*' escaped.
std::string frame(std::string_view payload);

// Big-endian hex of at most 8 digits, as GDB writes addresses, lengths and register numbers.
bool parse_hex(std::string_view text, std::uint32_t& value);
// Pairs of hex digits into bytes.
bool parse_bytes(std::string_view hex, std::string& bytes);
// Exactly 8 digits of a register value in target (little-endian) byte order.
bool parse_u32_le(std::string_view hex, std::uint32_t& value);
std::string hex_u32_le(std::uint32_t value);
// Big-endian hex without leading zeros, as stop replies and thread ids are written.
std::string hex_u32(std::uint32_t value);
// Each byte of `text` as two lower-case hex digits.
std::string hex_text(std::string_view text);

}  // namespace sim::gdb
