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

#include "sim/bus/bus.hpp"
#include "sim/bus/memory_map.hpp"
#include "sim/cpu/cpu.hpp"
#include "sim/io/time_text.hpp"
#include "sim/rtos/kernel_view.hpp"
#include "sim/util/hex.hpp"

namespace sim {
namespace {

using gdb::hex_text;
using gdb::hex_u32;
using gdb::hex_u32_le;
using gdb::parse_bytes;
using gdb::parse_hex;
using gdb::parse_u32_le;

constexpr std::size_t kMaxMemoryRead = 2048;
constexpr unsigned kSigInt = 2, kSigTrap = 5, kSigSegv = 11;
constexpr std::uint32_t kNoThread = 0;
constexpr std::uint32_t kMainThread = 1;  // the one thread before the kernel runs
constexpr unsigned kEndGraceWaits = 20;   // 100 ms each

// Registers without a regnum attribute are numbered in document order: r0-r12, sp, lr, pc, xpsr
// (0-16) and msp, psp, primask, control (17-20), as `g` sends them.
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
    "</feature>"
    "<feature name=\"org.gnu.gdb.arm.m-system\">"
    "<reg name=\"msp\" bitsize=\"32\" type=\"data_ptr\"/>"
    "<reg name=\"psp\" bitsize=\"32\" type=\"data_ptr\"/>"
    "<reg name=\"primask\" bitsize=\"32\" type=\"int\" group=\"system\"/>"
    "<reg name=\"control\" bitsize=\"32\" type=\"int\" group=\"system\"/>"
    "</feature></target>";

// Flash (in its erase pages) and its boot alias at 0, SRAM, system memory (the boot loader, OTP,
// the engineering bytes with the unique ID, the option bytes), the peripheral buses and the core's
// private peripherals, from the chip's memory map. GDB refuses accesses outside these, and writes
// to flash but by `load`.
std::string memory_map_xml() {
  namespace map = memory_map;
  const auto region = [](const char* type, std::uint32_t start, std::uint32_t length,
                         const char* inside = nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, "<memory type=\"%s\" start=\"0x%x\" length=\"0x%x\"%s", type,
                  start, length, inside ? ">" : "/>");
    return inside ? text + std::string(inside) + "</memory>" : std::string(text);
  };
  char page[64];
  std::snprintf(page, sizeof page, "<property name=\"blocksize\">0x%x</property>",
                map::kFlashPageSize);
  return "<?xml version=\"1.0\"?>"
         "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
         "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">"
         "<memory-map>" +
         region("rom", map::kBootAliasBase, map::kFlashSize) +
         region("flash", map::kFlashBase, map::kFlashSize, page) +
         region("ram", map::kSramBase, map::kSramSize) +
         region("rom", map::kSystemMemory.base, map::kSystemMemory.size) +
         region("ram", map::kPeripherals.base, map::kPeripherals.size) +
         region("ram", map::kPrivatePeripherals.base, map::kPrivatePeripherals.size) +
         "</memory-map>";
}

constexpr char kMonitorHelp[] =
    "monitor help            this list\n"
    "monitor reset [halt]    reset the board, halted at the reset vector (gdb shows the new\n"
    "                        registers after `maintenance flush register-cache`, which\n"
    "                        `make debug` runs after each monitor command)\n"
    "monitor reset run       reset, then run the start-up code to main at once (no pacing;\n"
    "                        a breakpoint or watch on the way stops it there)\n"
    "monitor time            simulated time and core cycles since reset\n"
    "monitor stacks          each task's stack and its lowest free stack so far\n";

GdbServer::Stop signal_stop(unsigned signal) {
  GdbServer::Stop stop;
  stop.signal = signal;
  return stop;
}

// W00 for the end of the run, X<sig> when the process is stopped by a signal.
GdbServer::Stop exit_stop(unsigned signal) {
  GdbServer::Stop stop;
  stop.cause = GdbServer::StopCause::kExited;
  stop.signal = signal;
  return stop;
}

}  // namespace

// The accesses a debug probe makes for [address, address + length): aligned words and halfwords
// as one access each (a word register read once, a timer register that takes no bytes written
// whole), bytes where the range is not aligned.
std::vector<GdbServer::Access> GdbServer::probe_accesses(std::uint32_t address,
                                                         std::uint32_t length) {
  std::vector<Access> accesses;
  while (length > 0) {
    const unsigned size = (address % 4 == 0 && length >= 4)   ? 4
                          : (address % 2 == 0 && length >= 2) ? 2
                                                              : 1;
    accesses.push_back({address, size});
    address += size;
    length -= size;
  }
  return accesses;
}

GdbServer::GdbServer(System& system) : system_(system) {
  const auto letter = [this](char c, Handler h) { by_letter_[std::size_t(c)] = h; };
  letter('?', &GdbServer::on_query_mark);
  letter('g', &GdbServer::on_read_registers);
  letter('G', &GdbServer::on_write_registers);
  letter('p', &GdbServer::on_read_register);
  letter('P', &GdbServer::on_write_register);
  letter('m', &GdbServer::on_read_memory);
  letter('M', &GdbServer::on_write_memory);
  letter('X', &GdbServer::on_write_binary);
  letter('c', &GdbServer::on_continue);
  letter('C', &GdbServer::on_continue_signal);
  letter('s', &GdbServer::on_step);
  letter('S', &GdbServer::on_step_signal);
  letter('b', &GdbServer::on_backward);
  letter('Z', &GdbServer::on_insert);
  letter('z', &GdbServer::on_remove);
  letter('D', &GdbServer::on_detach);
  letter('k', &GdbServer::on_kill);
  letter('H', &GdbServer::on_set_thread);
  letter('T', &GdbServer::on_thread_alive);
  letter('q', &GdbServer::on_query);
  letter('Q', &GdbServer::on_set);
  letter('v', &GdbServer::on_v);
}

GdbServer::~GdbServer() {
  if (fd_ >= 0) close(fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

// ---- connection ------------------------------------------------------------------------------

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
      ::listen(listen_fd_, 4) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (" +
                             std::strerror(errno) + ")");
  }
  socklen_t length = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return port_;
}

void GdbServer::serve(DebugHost& host, KernelView* kernel) {
  host_ = &host;
  kernel_ = kernel;
  travel();
  while (!killed_ && !end_ && !host_->interrupted()) {
    if (detached_) {
      run_detached();
      if (end_ || host_->interrupted()) break;
      // Halted by itself (a lockup, a BKPT): wait for a debugger as before, so that a signal
      // still ends the program at once.
      if (!detached_) continue;
    } else {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
    }
    accept_client();
    if (fd_ < 0) continue;
    serve_client();
    close(fd_);
    fd_ = -1;
  }
}

void GdbServer::accept_client() {
  fd_ = accept(listen_fd_, nullptr, nullptr);
  if (fd_ < 0) return;
  const int yes = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  pending_.clear();
  no_ack_ = false;
  held_interrupt_ = false;
  client_done_ = false;
  selected_thread_ = kNoThread;
  if (detached_) {
    detached_ = false;
    last_stop_ = signal_stop(kSigInt);  // the board stops for the new debugger
  }
  std::fprintf(stderr, "nivara-sim: debugger attached at %s\n",
               seconds_text(system_.now()).c_str());
}

// A second debugger while one is attached: one error reply to its first packet, then goodbye.
void GdbServer::turn_away(int fd) {
  std::string pending;
  for (int waits = 0; waits < 20; ++waits) {  // up to 2 s for its first whole packet
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, std::size_t(n));
    if (gdb::next_frame(pending)) break;
  }
  const std::string reply =
      "+" + gdb::frame("E.nivara-sim: another debugger is attached; detach it first");
  (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  close(fd);
  std::fprintf(stderr, "nivara-sim: turned away a second debugger\n");
}

void GdbServer::serve_client() {
  std::string packet;
  while (!client_done_ && wait_for_packet(packet)) {
    const std::string reply = dispatch(packet);
    if (packet != "k") send_packet(reply);  // every packet but kill gets an answer
    if (start_no_ack_) {
      start_no_ack_ = false;
      no_ack_ = true;  // from after the reply to QStartNoAckMode on
    }
    if (end_) client_done_ = true;
  }
  if (!detached_ && !killed_ && !end_)
    std::fprintf(stderr, "nivara-sim: debugger connection closed; the board stays halted\n");
}

bool GdbServer::poll_client(int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return true;
  if (fds[1].revents & POLLIN) {
    const int other = accept(listen_fd_, nullptr, nullptr);
    if (other >= 0) turn_away(other);
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      client_done_ = true;
      return false;
    }
    pending_.append(buffer, std::size_t(n));
  }
  return true;
}

bool GdbServer::wait_for_packet(std::string& packet) {
  for (;;) {
    while (auto event = gdb::next_frame(pending_)) {
      switch (event->kind) {
        case gdb::Frame::Kind::kInterrupt:
          held_interrupt_ = true;  // halted already: the next resume stops at once
          break;
        case gdb::Frame::Kind::kBadChecksum:
          // Without acknowledgements nothing would answer it: the debugger hears an error
          // instead of waiting for a reply that never comes.
          if (no_ack_)
            send_packet("E.nivara-sim: a packet with a bad checksum was dropped");
          else
            send_raw("-");
          break;
        case gdb::Frame::Kind::kTooLong:
          // Sending it again would not help: an error reply in either mode.
          send_packet("E.nivara-sim: a packet of more than 64 KiB was dropped");
          break;
        case gdb::Frame::Kind::kPacket:
          if (!no_ack_) send_raw("+");
          packet = std::move(event->payload);
          if (!packet.empty()) return true;
          send_packet("");
          break;
      }
    }
    // Asked to end while halted: the debugger may be about to resume (then it hears that the
    // target ended); after a grace period the connection just closes.
    if (host_->interrupted()) {
      if (halted_waits_after_end_++ >= kEndGraceWaits) {
        end_ = true;
        return false;
      }
    }
    if (!poll_client(100)) return false;
  }
}

void GdbServer::send_raw(std::string_view bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      client_done_ = true;
      return;
    }
    sent += std::size_t(n);
  }
}

// Acks from GDB are not waited for: on loopback nothing is lost, and a '-' only means GDB will
// send its request again.
void GdbServer::send_packet(std::string_view payload) {
  send_raw(gdb::frame(payload));
}

// No debugger: the board runs on until a new one attaches, the run ends or a signal stops it.
void GdbServer::run_detached() {
  host_->resuming();
  while (!end_ && !host_->interrupted()) {
    const StopReason reason = host_->run_slice();
    if (host_->finished()) {
      end_ = true;
      return;
    }
    if (reason.kind != StopKind::kTimeLimit && reason.kind != StopKind::kCycleLimit &&
        reason.kind != StopKind::kDebugBreak && reason.kind != StopKind::kWatchpoint &&
        reason.kind != StopKind::kStoreGuard) {
      std::fprintf(stderr, "nivara-sim: %s; the board stays halted\n", reason.describe().c_str());
      last_stop_ = stop_from(reason, false);  // what the next debugger hears it stopped for
      detached_ = false;
      return;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) return;
  }
}

// ---- execution -------------------------------------------------------------------------------

TimeTravel& GdbServer::travel() {
  if (!travel_) travel_ = std::make_unique<TimeTravel>(system_);
  return *travel_;
}

GdbServer::Stop GdbServer::resume(const Resume& how) {
  selected_thread_ = kNoThread;
  if (host_->interrupted()) {
    end_ = true;
    return exit_stop(kSigInt);
  }
  if (held_interrupt_) {
    held_interrupt_ = false;
    return signal_stop(kSigInt);
  }
  if (how.reverse) {
    // A scan back over the whole history takes seconds: a 0x03 (or a signal) stops it.
    const auto interrupted = [this] {
      if (host_->interrupted() || !poll_client(0)) return true;
      while (auto event = gdb::next_frame(pending_))
        if (event->kind == gdb::Frame::Kind::kInterrupt) return true;
      return false;
    };
    const TimeTravel::Result back =
        how.step ? travel().step_back() : travel().continue_back(interrupted);
    if (back.interrupted && host_->interrupted()) {
      end_ = true;
      return exit_stop(kSigInt);
    }
    if (back.interrupted) return signal_stop(kSigInt);
    if (!back.at_beginning) return stop_from(back.reason, how.step);
    Stop stop;
    stop.cause = StopCause::kHistoryBegin;
    return stop;
  }
  if (how.step) return stop_from(system_.debug_step(), true);
  host_->resuming();
  for (;;) {
    const StopReason reason = host_->run_slice();
    if (host_->finished()) {
      end_ = true;
      return exit_stop(0);
    }
    if (reason.kind != StopKind::kTimeLimit && reason.kind != StopKind::kCycleLimit)
      return stop_from(reason, false);
    if (host_->interrupted()) {
      end_ = true;
      return exit_stop(kSigInt);  // the process ends: gdb is told the target did
    }
    if (!poll_client(0)) return signal_stop(kSigInt);
    if (auto event = gdb::next_frame(pending_)) {
      // While running GDB sends nothing but an interrupt; anything else is dropped.
      if (event->kind == gdb::Frame::Kind::kInterrupt) return signal_stop(kSigInt);
    }
  }
}

GdbServer::Stop GdbServer::stop_from(const StopReason& reason, bool stepped) {
  Stop stop;
  switch (reason.kind) {
    case StopKind::kDebugBreak: {
      const auto found = breakpoints_.find(reason.pc);
      stop.cause = found != breakpoints_.end() && found->second ? StopCause::kHardwareBreak
                                                                : StopCause::kSoftwareBreak;
      break;
    }
    case StopKind::kWatchpoint:
      stop.cause = StopCause::kWatch;
      stop.watch = reason.watch;
      stop.address = reason.address;
      break;
    case StopKind::kLockup:
    case StopKind::kClockStopped:
      stop.signal = kSigSegv;
      stop.message = "nivara-sim: " + reason.describe() + "\n";
      break;
    case StopKind::kStoreGuard:
      stop.message = "nivara-sim: " + reason.detail + "\n";
      break;
    case StopKind::kBreakpoint:
      stop.message = "nivara-sim: " + reason.describe() + "\n";
      break;
    default:
      (void)stepped;
      break;
  }
  return stop;
}

std::string GdbServer::stop_reply(const Stop& stop) {
  if (stop.cause == StopCause::kExited) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%02x", stop.signal ? 'X' : 'W', stop.signal);
    return text;
  }
  char head[8];
  std::snprintf(head, sizeof head, "T%02x", stop.signal);
  std::string reply = head;
  switch (stop.cause) {
    case StopCause::kSoftwareBreak:
      reply += "swbreak:;";
      break;
    case StopCause::kHardwareBreak:
      reply += "hwbreak:;";
      break;
    case StopCause::kHistoryBegin:
      reply += "replaylog:begin;";
      break;
    case StopCause::kWatch:
      reply += stop.watch == WatchKind::kWrite  ? "watch:"
               : stop.watch == WatchKind::kRead ? "rwatch:"
                                                : "awatch:";
      reply += hex_u32(stop.address) + ";";
      break;
    default:
      break;
  }
  if (const std::uint32_t thread = current_thread_id(); thread != kNoThread)
    reply += "thread:" + thread_id(thread) + ";";
  return reply;
}

std::string GdbServer::reply_after_resume(const Resume& how) {
  last_stop_ = resume(how);
  if (!last_stop_.message.empty()) send_packet("O" + hex_text(last_stop_.message));
  return stop_reply(last_stop_);
}

// ---- packets ---------------------------------------------------------------------------------

std::string GdbServer::handle_packet(const std::string& packet) {
  return dispatch(packet);
}

std::string GdbServer::dispatch(const std::string& packet) {
  if (packet.empty()) return "";
  const auto letter = std::size_t(std::uint8_t(packet[0]));
  if (letter >= by_letter_.size() || !by_letter_[letter]) return "";
  return (this->*by_letter_[letter])(std::string_view(packet).substr(1));
}

std::string GdbServer::on_query_mark(std::string_view) {
  return stop_reply(last_stop_);
}

std::uint32_t GdbServer::live_register(unsigned n) const {
  Cpu& cpu = system_.cpu();
  switch (n) {
    case kXpsr:
      return cpu.xpsr();
    case kMsp:
      return cpu.msp();
    case kPsp:
      return cpu.psp();
    case kPrimask:
      return cpu.primask() ? 1 : 0;
    case kControl:
      return cpu.control();
    default:
      return cpu.reg(n);
  }
}

bool GdbServer::selected_is_live() const {
  if (!kernel_ || selected_thread_ == kNoThread || !kernel_->started()) return true;
  for (const KernelTask& task : kernel_->tasks())
    if (task.number == selected_thread_) return task.running;
  return true;
}

GdbServer::Registers GdbServer::registers() {
  Registers regs{};
  for (unsigned n = 0; n < kRegisterCount; ++n) regs[n] = live_register(n);
  if (selected_is_live()) return regs;
  for (const KernelTask& task : kernel_->tasks()) {
    if (task.number != selected_thread_) continue;
    if (const auto frame = kernel_->saved_frame(task)) {
      for (unsigned n = 0; n <= kXpsr; ++n) regs[n] = (*frame)[n];
      regs[kPsp] = (*frame)[kSP];
      regs[kControl] |= 2;  // tasks run on the process stack
    }
  }
  return regs;
}

bool GdbServer::write_register(unsigned n, std::uint32_t value) {
  if (!selected_is_live()) return false;  // a saved frame is the kernel's, not ours to edit
  Cpu* cpu = &system_.cpu();
  // An input from outside: the history repeats it when it runs this stretch again.
  system_.external([cpu, n, value] {
    switch (n) {
      case kXpsr:
        cpu->set_xpsr(value);
        break;
      case kMsp:
        cpu->set_msp(value);
        break;
      case kPsp:
        cpu->set_psp(value);
        break;
      case kPrimask:
        cpu->set_primask(value & 1);
        break;
      case kControl:
        cpu->set_control(value & 3);
        break;
      default:
        cpu->set_reg(n, value);
    }
  });
  return true;
}

std::string GdbServer::on_read_registers(std::string_view) {
  std::string reply;
  for (std::uint32_t value : registers()) reply += hex_u32_le(value);
  return reply;
}

std::string GdbServer::on_write_registers(std::string_view arguments) {
  if (arguments.size() % 8 || arguments.size() / 8 > kRegisterCount || arguments.empty())
    return "E01";
  Registers values{};
  for (unsigned n = 0; n < arguments.size() / 8; ++n)
    if (!parse_u32_le(arguments.substr(n * 8, 8), values[n])) return "E01";
  for (unsigned n = 0; n < arguments.size() / 8; ++n)
    if (!write_register(n, values[n])) return "E01";
  return "OK";
}

std::string GdbServer::on_read_register(std::string_view arguments) {
  std::uint32_t n = 0;
  if (!parse_hex(arguments, n) || n >= kRegisterCount) return "E00";
  return hex_u32_le(registers()[n]);
}

std::string GdbServer::on_write_register(std::string_view arguments) {
  const auto equals = arguments.find('=');
  std::uint32_t n = 0, value = 0;
  if (equals == std::string_view::npos || !parse_hex(arguments.substr(0, equals), n) ||
      !parse_u32_le(arguments.substr(equals + 1), value) || n >= kRegisterCount) {
    return "E01";
  }
  return write_register(n, value) ? "OK" : "E01";
}

std::string GdbServer::on_read_memory(std::string_view arguments) {
  const auto comma = arguments.find(',');
  std::uint32_t address = 0, length = 0;
  if (comma == std::string_view::npos || !parse_hex(arguments.substr(0, comma), address) ||
      !parse_hex(arguments.substr(comma + 1), length)) {
    return "E01";
  }
  if (length > kMaxMemoryRead) length = kMaxMemoryRead;
  std::string reply;
  char pair[3];
  for (const Access& access : probe_accesses(address, length)) {
    std::uint32_t value = 0;
    try {
      value = read_access(access);
    } catch (const UnmappedAccess&) {
      break;  // what was read so far, as GDB takes a short read
    }
    for (unsigned i = 0; i < access.size; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", (value >> (8 * i)) & 0xFF);
      reply += pair;
    }
  }
  return reply.empty() ? "E14" : reply;  // E14: nothing mapped there
}

// A look that changes nothing where the device can tell; otherwise a real read, an input from
// outside that the history keeps (and that drops a recorded future): the console says so.
std::uint32_t GdbServer::read_access(const Access& access) {
  if (const auto value = system_.peek(access.address, access.size)) return *value;
  const bool future = travel().has_future();
  const std::uint32_t value = access.size == 4   ? system_.read32(access.address)
                              : access.size == 2 ? system_.read16(access.address)
                                                 : system_.read8(access.address);
  const std::string line =
      "nivara-sim: the debugger's read of " + hex(access.address) + " (" +
      system_.bus().describe(access.address) +
      ") changes the chip, as a read by the firmware would" +
      (future ? "; a new future starts at " + seconds_text(system_.now()) : "");
  std::fprintf(stderr, "%s\n", line.c_str());
  return value;
}

// Flash changes only through `load` (vFlash packets), as GDB's memory map says; elsewhere the
// whole range must be mapped before the first byte is written.
std::string GdbServer::write_memory(std::uint32_t address, std::string_view bytes) {
  const auto accesses = probe_accesses(address, std::uint32_t(bytes.size()));
  for (const Access& access : accesses) {
    if (Bus::flash_offset(access.address)) return "E0d";  // EACCES: flash is written by `load`
    if (!system_.bus().mapped(access.address, access.size)) return "E14";
  }
  try {
    for (const Access& access : accesses) {
      std::uint32_t value = 0;
      for (unsigned i = 0; i < access.size; ++i)
        value |= std::uint32_t(std::uint8_t(bytes[access.address - address + i])) << (8 * i);
      if (access.size == 4)
        system_.write32(access.address, value);
      else if (access.size == 2)
        system_.write16(access.address, std::uint16_t(value));
      else
        system_.write8(access.address, std::uint8_t(value));
    }
  } catch (const UnmappedAccess&) {
    return "E14";
  }
  return "OK";
}

std::string GdbServer::on_write_memory(std::string_view arguments) {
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
  return write_memory(address, bytes);
}

// X addr,length:binary (already unescaped by the framer).
std::string GdbServer::on_write_binary(std::string_view arguments) {
  const auto comma = arguments.find(',');
  const auto colon = arguments.find(':');
  std::uint32_t address = 0, length = 0;
  if (comma == std::string_view::npos || colon == std::string_view::npos || colon < comma ||
      !parse_hex(arguments.substr(0, comma), address) ||
      !parse_hex(arguments.substr(comma + 1, colon - comma - 1), length) ||
      arguments.size() - colon - 1 != length) {
    return "E01";
  }
  return write_memory(address, arguments.substr(colon + 1));
}

// c [addr], C sig[;addr], s [addr], S sig[;addr]: a signal cannot be delivered to a bare core, so
// it is dropped; a resume address moves the PC first.
namespace {
bool resume_address(std::string_view arguments, bool with_signal, std::uint32_t& address,
                    bool& has_address) {
  has_address = false;
  if (with_signal) {
    const auto semicolon = arguments.find(';');
    std::uint32_t signal = 0;
    if (!parse_hex(arguments.substr(0, semicolon), signal)) return false;
    if (semicolon == std::string_view::npos) return true;
    arguments = arguments.substr(semicolon + 1);
  }
  if (arguments.empty()) return true;
  has_address = true;
  return parse_hex(arguments, address);
}
}  // namespace

// c, C, s and S: [sig;][addr], resuming at addr when given.
std::string GdbServer::resume_packet(std::string_view arguments, bool with_signal, bool step) {
  std::uint32_t address = 0;
  bool has_address = false;
  if (!resume_address(arguments, with_signal, address, has_address)) return "E01";
  if (has_address) system_.set_reg(kPC, address);
  return reply_after_resume({step});
}
std::string GdbServer::on_continue(std::string_view arguments) {
  return resume_packet(arguments, false, false);
}
std::string GdbServer::on_continue_signal(std::string_view arguments) {
  return resume_packet(arguments, true, false);
}
std::string GdbServer::on_step(std::string_view arguments) {
  return resume_packet(arguments, false, true);
}
std::string GdbServer::on_step_signal(std::string_view arguments) {
  return resume_packet(arguments, true, true);
}

// bs and bc: one step back, or back to the latest breakpoint or watch hit; both stop with
// replaylog:begin at the oldest state the history keeps.
std::string GdbServer::on_backward(std::string_view arguments) {
  if (arguments != "s" && arguments != "c") return "";
  return reply_after_resume({arguments == "s", true});
}

// Z type,addr,kind: 0 and 1 breakpoints (kept in the core either way), 2 write, 3 read and
// 4 access watches of `kind` bytes.
std::string GdbServer::on_insert(std::string_view arguments) {
  const auto first = arguments.find(',');
  const auto second = arguments.find(',', first == std::string_view::npos ? first : first + 1);
  std::uint32_t type = 0, address = 0, length = 0;
  if (first == std::string_view::npos || second == std::string_view::npos ||
      !parse_hex(arguments.substr(0, first), type) ||
      !parse_hex(arguments.substr(first + 1, second - first - 1), address)) {
    return "E01";
  }
  const auto semicolon = arguments.find(';', second);  // conditions are not supported
  if (!parse_hex(arguments.substr(second + 1, semicolon - second - 1), length)) return "E01";
  if (type > 4) return "";
  if (type <= 1) {
    system_.set_breakpoint(address, true);
    breakpoints_[address & ~1u] = type == 1;
    return "OK";
  }
  if (length == 0) return "E01";
  const WatchKind kind = type == 2   ? WatchKind::kWrite
                         : type == 3 ? WatchKind::kRead
                                     : WatchKind::kAccess;
  system_.add_watchpoint(kind, address, length);
  return "OK";
}

std::string GdbServer::on_remove(std::string_view arguments) {
  const auto first = arguments.find(',');
  const auto second = arguments.find(',', first == std::string_view::npos ? first : first + 1);
  std::uint32_t type = 0, address = 0, length = 0;
  if (first == std::string_view::npos || second == std::string_view::npos ||
      !parse_hex(arguments.substr(0, first), type) ||
      !parse_hex(arguments.substr(first + 1, second - first - 1), address) ||
      !parse_hex(arguments.substr(second + 1), length)) {
    return "E01";
  }
  if (type > 4) return "";
  if (type <= 1) {
    system_.set_breakpoint(address, false);
    breakpoints_.erase(address & ~1u);
    return "OK";
  }
  const WatchKind kind = type == 2   ? WatchKind::kWrite
                         : type == 3 ? WatchKind::kRead
                                     : WatchKind::kAccess;
  return system_.remove_watchpoint(kind, address, length) ? "OK" : "E01";
}

// Detaching takes the debugger's marks away and lets the board run on.
std::string GdbServer::on_detach(std::string_view) {
  system_.clear_debug_points();
  breakpoints_.clear();
  detached_ = true;
  client_done_ = true;
  std::fprintf(stderr, "nivara-sim: debugger detached at %s; the board runs on\n",
               seconds_text(system_.now()).c_str());
  return "OK";
}

std::string GdbServer::on_kill(std::string_view) {
  killed_ = true;
  client_done_ = true;
  return "";
}

// Hg selects the thread whose registers g and p show; Hc is accepted (all threads run together).
std::string GdbServer::on_set_thread(std::string_view arguments) {
  if (arguments.empty()) return "E01";
  if (arguments[0] == 'c') return "OK";
  if (arguments[0] != 'g') return "E01";
  const std::string_view id = arguments.substr(1);
  if (id == "0" || id == "-1") {
    selected_thread_ = kNoThread;
    return "OK";
  }
  std::uint32_t thread = 0;
  if (!parse_hex(id, thread)) return "E01";
  if (thread == current_thread_id()) {
    selected_thread_ = kNoThread;
    return "OK";
  }
  if (!kernel_ || !kernel_->started()) return thread == kMainThread ? "OK" : "E02";
  for (const KernelTask& task : kernel_->tasks()) {
    if (task.number == thread) {
      selected_thread_ = thread;
      return "OK";
    }
  }
  return "E02";
}

std::string GdbServer::on_thread_alive(std::string_view arguments) {
  std::uint32_t thread = 0;
  if (!parse_hex(arguments, thread)) return "E01";
  if (!kernel_ || !kernel_->started()) return thread == kMainThread ? "OK" : "E02";
  for (const KernelTask& task : kernel_->tasks())
    if (task.number == thread) return "OK";
  return "E02";
}

std::string GdbServer::thread_id(std::uint32_t id) const {
  return hex_u32(id);
}

std::uint32_t GdbServer::current_thread_id() {
  if (!kernel_ || !kernel_->started()) return kMainThread;
  const std::uint32_t tcb = kernel_->current_tcb();
  for (const KernelTask& task : kernel_->tasks())
    if (task.tcb == tcb) return task.number;
  return kMainThread;
}

std::string GdbServer::thread_list_reply() {
  if (!kernel_ || !kernel_->started()) return "m1";
  std::string reply;
  for (const KernelTask& task : kernel_->tasks())
    reply += (reply.empty() ? "m" : ",") + thread_id(task.number);
  return reply.empty() ? "m1" : reply;
}

std::string GdbServer::xfer(std::string_view range, std::string_view document) {
  const auto comma = range.find(',');
  std::uint32_t offset = 0, length = 0;
  if (comma == std::string_view::npos || !parse_hex(range.substr(0, comma), offset) ||
      !parse_hex(range.substr(comma + 1), length)) {
    return "E01";
  }
  if (offset >= document.size()) return "l";
  const std::string_view part = document.substr(offset, length);
  return (offset + part.size() < document.size() ? "m" : "l") + std::string(part);
}

std::string GdbServer::on_query(std::string_view arguments) {
  const std::string_view packet = arguments;
  if (packet.starts_with("Supported"))
    return "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;"
           "swbreak+;hwbreak+;vContSupported+;ReverseStep+;ReverseContinue+";
  if (packet == "Attached") return "1";
  if (packet == "C") return "QC" + thread_id(current_thread_id());
  if (packet == "fThreadInfo") return thread_list_reply();
  if (packet == "sThreadInfo") return "l";
  if (packet.starts_with("ThreadExtraInfo,")) {
    std::uint32_t thread = 0;
    if (!parse_hex(packet.substr(16), thread)) return "E01";
    if (kernel_ && kernel_->started()) {
      for (const KernelTask& task : kernel_->tasks()) {
        if (task.number != thread) continue;
        return hex_text(task.name + " (" + task.state + ", priority " +
                        std::to_string(task.priority) + ")");
      }
    }
    return hex_text(kernel_ && kernel_->present() ? "main (kernel not started)" : "core");
  }
  if (packet.starts_with("Symbol")) return "OK";
  if (packet.starts_with("Xfer:features:read:target.xml:"))
    return xfer(packet.substr(30), kTargetXml);
  if (packet.starts_with("Xfer:memory-map:read::"))
    return xfer(packet.substr(22), memory_map_xml());
  if (packet.starts_with("Xfer:")) return "E00";
  if (packet.starts_with("Rcmd,")) {
    std::string command;
    if (!parse_bytes(packet.substr(5), command)) return "E01";
    return on_monitor(command);
  }
  return "";
}

std::string GdbServer::on_set(std::string_view arguments) {
  if (arguments == "StartNoAckMode") {
    start_no_ack_ = true;
    return "OK";
  }
  return "";
}

std::string GdbServer::on_v(std::string_view arguments) {
  if (arguments == "Cont?") return "vCont;c;C;s;S;t";
  if (arguments.starts_with("Cont;")) return on_vcont(arguments.substr(5));
  if (arguments == "Kill" || arguments.starts_with("Kill;")) {
    killed_ = true;
    client_done_ = true;
    return "OK";
  }
  if (arguments.starts_with("Flash")) return on_flash(arguments.substr(5));
  if (arguments == "MustReplyEmpty") return "";
  return "";
}

// A step of a named task that is not the running one cannot be made (one core runs the running
// task): an error that says so, rather than stepping another task. "" when the step can go.
std::string GdbServer::refuse_step_of(std::string_view action) {
  const auto colon = action.find(':');
  std::uint32_t thread = 0;
  if (colon == std::string_view::npos || !parse_hex(action.substr(colon + 1), thread)) return "";
  if (!kernel_ || !kernel_->started() || thread == current_thread_id()) return "";
  for (const KernelTask& task : kernel_->tasks()) {
    if (task.number != thread || task.running) continue;
    return "E.nivara-sim: thread " + std::to_string(thread) + " (" + task.name + ", " + task.state +
           ") is not running; only the running task, thread " +
           std::to_string(current_thread_id()) + ", can be stepped";
  }
  return "";
}

// vCont;action[:thread];...: one core, so a step of any thread steps the core, otherwise the
// core continues; `t` (stop) needs no action in all-stop mode.
std::string GdbServer::on_vcont(std::string_view actions) {
  bool step = false, go = false;
  while (!actions.empty()) {
    const auto semicolon = actions.find(';');
    std::string_view action = actions.substr(0, semicolon);
    actions =
        semicolon == std::string_view::npos ? std::string_view{} : actions.substr(semicolon + 1);
    const std::string_view verb = action.substr(0, action.find(':'));
    if (verb == "s" || (verb.size() == 3 && verb[0] == 'S')) {
      step = true;
      if (const std::string refused = refuse_step_of(action); !refused.empty()) return refused;
    } else if (verb == "c" || (verb.size() == 3 && verb[0] == 'C')) {
      go = true;
    } else if (verb == "t") {
    } else {
      return "E01";
    }
    if (verb.size() == 3) {
      std::uint32_t signal = 0;
      if (!parse_hex(verb.substr(1), signal)) return "E01";
    }
  }
  if (!step && !go) return "OK";
  return reply_after_resume({step});
}

// vFlashErase:addr,length / vFlashWrite:addr:binary / vFlashDone, as `load` uses them for flash.
std::string GdbServer::on_flash(std::string_view packet) {
  if (packet == "Done") return "OK";
  if (packet.starts_with("Erase:")) {
    const std::string_view range = packet.substr(6);
    const auto comma = range.find(',');
    std::uint32_t address = 0, length = 0;
    if (comma == std::string_view::npos || !parse_hex(range.substr(0, comma), address) ||
        !parse_hex(range.substr(comma + 1), length)) {
      return "E01";
    }
    try {
      for (std::uint32_t i = 0; i < length; ++i) system_.write8(address + i, 0xFF);
    } catch (const UnmappedAccess&) {
      return "E14";
    }
    return "OK";
  }
  if (packet.starts_with("Write:")) {
    const std::string_view rest = packet.substr(6);
    const auto colon = rest.find(':');
    std::uint32_t address = 0;
    if (colon == std::string_view::npos || !parse_hex(rest.substr(0, colon), address)) return "E01";
    try {
      for (std::size_t i = colon + 1; i < rest.size(); ++i)
        system_.write8(address + std::uint32_t(i - colon - 1), std::uint8_t(rest[i]));
    } catch (const UnmappedAccess&) {
      return "E14";
    }
    return "OK";
  }
  return "";
}

std::string GdbServer::on_monitor(const std::string& command) {
  const auto text = [](const std::string& s) { return hex_text(s); };
  if (command == "help") return text(kMonitorHelp + host_->monitor_help());
  System* system = &system_;
  const auto reset = [system] { system->external([system] { system->reset(); }); };
  if (command == "reset" || command == "reset halt") {
    reset();
    char line[64];
    std::snprintf(line, sizeof line, "reset; halted at 0x%08x\n", system_.reg(kPC));
    return text(line);
  }
  if (command == "reset run") {
    reset();
    const auto main = system_.symbol("main");
    if (!main) return text("reset; the image has no main, halted at the reset vector\n");
    const StopReason reason = system_.run_to(main->address, picos_from_s(10));
    if (reason.kind != StopKind::kAddress)
      return text("reset; did not reach main: " + reason.describe() + "\n");
    return text("reset; ran to main at " + seconds_text(system_.now()) + "\n");
  }
  if (command == "time") {
    char line[96];
    std::snprintf(line, sizeof line, "time %s, %llu cycles since reset\n",
                  seconds_text(system_.now()).c_str(),
                  static_cast<unsigned long long>(system_.cycles()));
    return text(line);
  }
  if (command == "stacks") {
    if (!kernel_ || !kernel_->present()) return text("the image exports no kernel debug table\n");
    std::string out;
    for (const KernelTask& task : kernel_->tasks()) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "%-16s stack 0x%08x-0x%08x (%u bytes), lowest free %u bytes\n",
                    task.name.c_str(), task.stack_low, task.stack_high,
                    task.stack_high - task.stack_low, kernel_->unused_stack(task));
      out += line;
    }
    return text(out.empty() ? "no tasks yet\n" : out);
  }
  if (auto reply = host_->monitor(command)) return text(*reply);
  return text("unknown monitor command '" + command + "'; try 'monitor help'\n");
}

}  // namespace sim
