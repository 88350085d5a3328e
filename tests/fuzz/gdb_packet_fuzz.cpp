// libFuzzer target for the GDB packet framing and fields: any byte stream splits into frames
// without reading past its end or holding more than one frame's worth, every good packet
// re-framed reads back the same, and the hex fields parse only what they can write back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/debug/gdb_packet.hpp"

namespace {

void check(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sim::gdb;
  // Fed in two pieces, as bytes arrive from a socket.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string pending;
  for (const std::string& piece : {bytes.substr(0, size / 2), bytes.substr(size / 2)}) {
    pending += piece;
    while (const auto next = next_frame(pending)) {
      if (next->kind != Frame::Kind::kPacket) continue;
      std::string again = frame(next->payload);
      const auto reread = next_frame(again);
      check(reread && reread->kind == Frame::Kind::kPacket && reread->payload == next->payload &&
            again.empty());

      const std::string& payload = next->payload;
      std::uint32_t value = 0;
      if (parse_hex(payload, value)) check(payload.size() <= 8);
      if (parse_u32_le(payload, value)) check(payload.size() == 8);
      std::string decoded;
      if (parse_bytes(payload, decoded)) {
        check(decoded.size() * 2 == payload.size());
        std::string lower = payload;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        check(hex_text(decoded) == lower);
      }
    }
    check(pending.size() <= kMaxFrame + 3 || pending.find('#') != std::string::npos);
  }
  return 0;
}
