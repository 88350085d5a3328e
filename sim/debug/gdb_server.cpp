#include "sim/debug/gdb_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/debug/gdb_packet.hpp"

namespace sim {
namespace {

using gdb::hex_text;
using gdb::hex_u32_le;
using gdb::parse_bytes;
using gdb::parse_hex;
using gdb::parse_u32_le;

constexpr unsigned kRegisterCount = 17;  // r0-r12, sp, lr, pc, xpsr
constexpr unsigned kXpsr = 16;
constexpr std::size_t kMaxMemoryRead = 2048;
constexpr Picos kContinueSlice = picos_from_ms(10);  // how often a running target looks for Ctrl-C

// Without the regnum attribute the remote numbers run 0-16 in this order, as `g` sends them.
constexpr char kTargetXml[] =
    "<?xml version=\"1.0\"?>"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">"
    "<target version=\"1.0\"><architecture>arm</architecture>"
    "<feature name=\"org.gnu.gdb.arm.m-profile\">"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/>"
    "<reg name=\"r2\" bitsize=\"32\"/><reg name=\"r3\" bitsize=\"32\"/>"
    "<reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/>"
    "<reg name=\"r8\" bitsize=\"32\"/><reg name=\"r9\" bitsize=\"32\"/>"
    "<reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
    "<reg name=\"r12\" bitsize=\"32\"/>"
    "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>"
    "<reg name=\"lr\" bitsize=\"32\"/>"
    "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>"
    "<reg name=\"xpsr\" bitsize=\"32\"/>"
    "</feature></target>";

}  // namespace

GdbServer::GdbServer(System& system) : system_(system) {}

GdbServer::~GdbServer() {
  if (fd_ >= 0) close(fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::uint16_t GdbServer::listen(std::uint16_t port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int yes = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 1) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (" +
                             std::strerror(errno) + ")");
  }
  socklen_t length = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return port_;
}

bool GdbServer::serve(std::function<bool()> should_end) {
  should_end_ = std::move(should_end);
  ended_ = false;
  for (;;) {
    if (!wait_readable(listen_fd_)) return false;
    fd_ = accept(listen_fd_, nullptr, nullptr);
    if (fd_ >= 0) break;
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
      throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
    }
  }
  const int yes = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  done_ = false;
  std::string packet;
  while (!done_ && read_packet(packet)) {
    const std::string reply = handle(packet);
    if (packet != "k") send_packet(reply);  // every packet but kill gets an answer
  }
  close(fd_);
  fd_ = -1;
  return !ended_;
}

bool GdbServer::read_packet(std::string& packet) {
  for (;;) {
    while (const auto next = gdb::next_frame(pending_)) {
      if (next->kind == gdb::Frame::Kind::kInterrupt) {
        packet = "\x03";
        return true;
      }
      const bool intact = next->kind == gdb::Frame::Kind::kPacket;
      if (::send(fd_, intact ? "+" : "-", 1, MSG_NOSIGNAL) != 1) return false;
      if (intact) {
        packet = next->payload;
        return true;
      }
    }
    if (!wait_readable(fd_)) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buffer, std::size_t(n));
  }
}

// Waits for `fd` to be readable, looking at the end request every 100 ms; false when asked to end.
bool GdbServer::wait_readable(int fd) {
  for (;;) {
    if (should_end_ && should_end_()) {
      ended_ = true;
      return false;
    }
    pollfd poll_fd{fd, POLLIN, 0};
    const int ready = poll(&poll_fd, 1, 100);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the read report it
  }
}

void GdbServer::send_packet(std::string_view payload) {
  const std::string frame = gdb::frame(payload);
  for (std::size_t sent = 0; sent < frame.size();) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      done_ = true;
      return;
    }
    sent += std::size_t(n);
  }
}

bool GdbServer::interrupt_pending() {
  pollfd poll_fd{fd_, POLLIN, 0};
  if (poll(&poll_fd, 1, 0) > 0) {
    char buffer[256];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      done_ = true;
      return true;
    }
    pending_.append(buffer, std::size_t(n));
  }
  const auto at = pending_.find('\x03');
  if (at == std::string::npos) return false;
  pending_.erase(at, 1);
  return true;
}

std::string GdbServer::resume(bool single_step) {
  StopReason reason;
  if (single_step) {
    reason = system_.step();
  } else {
    const auto at_breakpoint = [this] { return breakpoints_.contains(system_.reg(kPC)); };
    for (;;) {
      reason = system_.run_until(at_breakpoint, kContinueSlice);
      if (reason.kind != StopKind::kTimeLimit) break;
      if (interrupt_pending()) return "S02";  // SIGINT
      if (should_end_ && should_end_()) {
        ended_ = done_ = true;
        return "X02";  // the target ended by SIGINT: gdb says so and lets go
      }
    }
  }
  const bool core_stopped =
      reason.kind == StopKind::kLockup || reason.kind == StopKind::kClockStopped;
  return core_stopped ? "S0b" : "S05";  // SIGSEGV or SIGTRAP
}

std::string GdbServer::read_registers() {
  std::string reply;
  for (unsigned n = 0; n < kXpsr; ++n) reply += hex_u32_le(system_.reg(n));
  return reply + hex_u32_le(system_.xpsr());
}

std::string GdbServer::read_memory(std::string_view arguments) {
  const auto comma = arguments.find(',');
  std::uint32_t address = 0, length = 0;
  if (comma == std::string_view::npos || !parse_hex(arguments.substr(0, comma), address) ||
      !parse_hex(arguments.substr(comma + 1), length)) {
    return "E01";
  }
  if (length > kMaxMemoryRead) length = kMaxMemoryRead;
  std::string reply;
  char pair[3];
  try {
    for (std::uint32_t i = 0; i < length; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", system_.read8(address + i));
      reply += pair;
    }
  } catch (const std::exception&) {
    if (reply.empty()) return "E14";  // nothing mapped there
  }
  return reply;
}

std::string GdbServer::write_memory(std::string_view arguments) {
  const auto comma = arguments.find(',');
  const auto colon = arguments.find(':');
  std::uint32_t address = 0, length = 0;
  std::string bytes;
  if (comma == std::string_view::npos || colon == std::string_view::npos || colon < comma ||
      !parse_hex(arguments.substr(0, comma), address) ||
      !parse_hex(arguments.substr(comma + 1, colon - comma - 1), length) ||
      !parse_bytes(arguments.substr(colon + 1), bytes) || bytes.size() != length) {
    return "E01";
  }
  try {
    for (std::uint32_t i = 0; i < length; ++i) system_.write8(address + i, std::uint8_t(bytes[i]));
  } catch (const std::exception&) {
    return "E14";
  }
  return "OK";
}

std::string GdbServer::query(const std::string& packet) {
  if (packet.starts_with("qSupported")) return "PacketSize=1000;qXfer:features:read+";
  if (packet == "qAttached") return "1";
  if (packet == "qC") return "QC1";
  if (packet == "qfThreadInfo") return "m1";
  if (packet == "qsThreadInfo") return "l";
  if (packet.starts_with("qSymbol")) return "OK";
  static constexpr std::string_view kFeatures = "qXfer:features:read:target.xml:";
  if (packet.starts_with(kFeatures)) {
    const std::string_view range = std::string_view(packet).substr(kFeatures.size());
    const auto comma = range.find(',');
    std::uint32_t offset = 0, length = 0;
    if (comma == std::string_view::npos || !parse_hex(range.substr(0, comma), offset) ||
        !parse_hex(range.substr(comma + 1), length)) {
      return "E01";
    }
    const std::string_view xml = kTargetXml;
    if (offset >= xml.size()) return "l";
    const std::string_view part = xml.substr(offset, length);
    return (offset + part.size() < xml.size() ? "m" : "l") + std::string(part);
  }
  if (packet.starts_with("qRcmd,")) {
    std::string command;
    if (!parse_bytes(std::string_view(packet).substr(6), command)) return "E01";
    if (command == "reset" || command == "reset halt") {
      system_.reset();
      return "OK";
    }
    return hex_text("monitor commands: reset\n");
  }
  return "";
}

std::string GdbServer::handle(const std::string& packet) {
  if (packet.empty()) return "";
  const std::string_view arguments = std::string_view(packet).substr(1);
  switch (packet[0]) {
    case '\x03':
      return "S02";
    case '?':
      return "S05";
    case 'g':
      return read_registers();
    case 'G': {
      if (arguments.size() != kRegisterCount * 8) return "E01";
      for (unsigned n = 0; n < kXpsr; ++n) {
        std::uint32_t value = 0;
        if (!parse_u32_le(arguments.substr(n * 8, 8), value)) return "E01";
        system_.set_reg(n, value);
      }
      return "OK";
    }
    case 'p': {
      std::uint32_t n = 0;
      if (!parse_hex(arguments, n) || n >= kRegisterCount) return "E00";
      return hex_u32_le(n == kXpsr ? system_.xpsr() : system_.reg(n));
    }
    case 'P': {
      const auto equals = arguments.find('=');
      std::uint32_t n = 0, value = 0;
      if (equals == std::string_view::npos || !parse_hex(arguments.substr(0, equals), n) ||
          !parse_u32_le(arguments.substr(equals + 1), value) || n >= kRegisterCount) {
        return "E01";
      }
      if (n == kXpsr) return value == system_.xpsr() ? "OK" : "E01";  // no xPSR writes
      system_.set_reg(n, value);
      return "OK";
    }
    case 'm':
      return read_memory(arguments);
    case 'M':
      return write_memory(arguments);
    case 'c':
      return resume(false);
    case 's':
      return resume(true);
    case 'Z':
    case 'z': {
      // Z0 (software) and Z1 (hardware) both become server-side breakpoints.
      std::uint32_t address = 0;
      const auto first = arguments.find(',');
      const auto second = arguments.find(',', first + 1);
      if ((arguments[0] != '0' && arguments[0] != '1') || first == std::string_view::npos ||
          !parse_hex(arguments.substr(first + 1, second - first - 1), address)) {
        return "";
      }
      if (packet[0] == 'Z') {
        breakpoints_.insert(address & ~1u);
      } else {
        breakpoints_.erase(address & ~1u);
      }
      return "OK";
    }
    case 'D':
      done_ = true;
      return "OK";
    case 'k':
      done_ = true;
      return "";
    case 'H':
    case 'T':
      return "OK";
    case 'q':
      return query(packet);
    case 'v':
      if (packet == "vKill" || packet.starts_with("vKill;")) {
        done_ = true;
        return "OK";
      }
      return "";
    default:
      return "";
  }
}

}  // namespace sim
