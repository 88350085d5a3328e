// A GDB remote-serial-protocol server on loopback for one debugger at a time: registers of the
// M profile (r0-r12, sp, lr, pc, xpsr), memory through the debugger view of the bus, step,
// continue with breakpoints kept by the server (flash is never patched), Ctrl-C, and
// `monitor reset`. The simulation only advances while the debugger lets it run.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "sim/sys/system.hpp"

namespace sim {

class GdbServer {
 public:
  explicit GdbServer(System& system);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port); returns the port. Throws std::runtime_error.
  std::uint16_t listen(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  // Accepts one debugger and serves it until it detaches, kills or disconnects (true), or until
  // `should_end` (asked every 100 ms while waiting and every slice while running) says the
  // process is to end (false; a running target is reported to the debugger as ended by SIGINT).
  bool serve(std::function<bool()> should_end = {});

 private:
  bool read_packet(std::string& packet);
  bool wait_readable(int fd);
  void send_packet(std::string_view payload);
  bool interrupt_pending();
  std::string handle(const std::string& packet);
  std::string resume(bool single_step);
  std::string read_registers();
  std::string read_memory(std::string_view arguments);
  std::string write_memory(std::string_view arguments);
  std::string query(const std::string& packet);

  System& system_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  int fd_ = -1;
  bool done_ = false;
  std::set<std::uint32_t> breakpoints_;
  std::string pending_;  // bytes received but not yet parsed
  std::function<bool()> should_end_;
  bool ended_ = false;
};

}  // namespace sim
