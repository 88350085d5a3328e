// A GDB remote-serial-protocol server on loopback, one debugger at a time (a second one is told
// so and turned away; after a detach or a lost connection a new one can attach).
//
// Target: the M profile with the m-system registers (msp, psp, primask, control), memory through
// the debugger view of the bus with a memory map, breakpoints and watches kept in the core (flash
// is never patched), vCont step and continue, no-ack mode, `monitor` commands, and the kernel's
// tasks as threads when the image exports its debug table.
//
// Structure: packets go through a table of handlers by their first letter (or name); every way the
// target can start is a Resume, and every way it stops a Stop that becomes the stop reply.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/debug/gdb_packet.hpp"
#include "sim/debug/time_travel.hpp"
#include "sim/sys/system.hpp"

namespace sim {

class KernelView;

// What the server needs from the program around it.
class DebugHost {
 public:
  virtual ~DebugHost() = default;
  // Advances the board by at most one slice of simulated time (paced to real time unless the run
  // is fast, showing what the board printed) and says why it stopped: kTimeLimit when the slice
  // ended.
  virtual StopReason run_slice() = 0;
  // The target is about to run after being halted (pacing starts over from here).
  virtual void resuming() {}
  // True once the run has reached its end (a time or cycle limit); the session then ends.
  virtual bool finished() const { return false; }
  // True when the program was asked to stop (a signal).
  virtual bool interrupted() const { return false; }
  // `monitor` commands of the board: the reply text, or nullopt if `command` is not one of them.
  virtual std::optional<std::string> monitor(const std::string& command) = 0;
  // One line per command for `monitor help`.
  virtual std::string monitor_help() const = 0;
};

class GdbServer {
 public:
  // Register numbers as GDB sees them (the order of the target description).
  static constexpr unsigned kXpsr = 16, kMsp = 17, kPsp = 18, kPrimask = 19, kControl = 20;
  static constexpr unsigned kRegisterCount = 21;

  explicit GdbServer(System& system);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port); returns the port. Throws std::runtime_error.
  std::uint16_t listen(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  // Serves debuggers until one kills the target, the run ends or the program is interrupted.
  // Between debuggers the board runs on if the last one detached, and stays halted if its
  // connection dropped. `kernel` may be null (no threads). A running target that the host
  // interrupts is reported to the debugger as ended by SIGINT.
  void serve(DebugHost& host, KernelView* kernel);

  // Answers one packet as the server would while halted (for tests of the protocol table).
  std::string handle_packet(const std::string& packet);

  // kHistoryBegin: running backwards reached the oldest state the history keeps.
  enum class StopCause { kSignal, kSoftwareBreak, kHardwareBreak, kWatch, kExited, kHistoryBegin };
  struct Stop {
    StopCause cause = StopCause::kSignal;
    unsigned signal = 5;  // SIGTRAP
    WatchKind watch = WatchKind::kWrite;
    std::uint32_t address = 0;  // kWatch: the data address
    std::string message;        // sent first as console output ('O' packet)
  };

 private:
  using Handler = std::string (GdbServer::*)(std::string_view arguments);
  struct Resume {
    bool step = false;
    bool reverse = false;  // bs, bc: back in time
  };
  using Registers = std::array<std::uint32_t, kRegisterCount>;
  struct Access {
    std::uint32_t address;
    unsigned size;  // 1, 2 or 4, aligned
  };

  // Connection.
  void accept_client();
  void turn_away(int fd);
  void serve_client();
  bool wait_for_packet(std::string& packet);  // false when the client went away
  bool poll_client(int timeout_ms);           // reads what arrived; false when the client went away
  void send_packet(std::string_view payload);
  void send_raw(std::string_view bytes);
  void run_detached();

  // Execution.
  Stop resume(const Resume& how);
  Stop stop_from(const StopReason& reason, bool stepped);
  std::string stop_reply(const Stop& stop);
  std::string reply_after_resume(const Resume& how);
  std::string resume_packet(std::string_view arguments, bool with_signal, bool step);

  // Packets.
  std::string dispatch(const std::string& packet);
  std::string on_query_mark(std::string_view);
  std::string on_read_registers(std::string_view);
  std::string on_write_registers(std::string_view);
  std::string on_read_register(std::string_view);
  std::string on_write_register(std::string_view);
  std::string on_read_memory(std::string_view);
  std::string on_write_memory(std::string_view);
  std::string on_write_binary(std::string_view);
  std::string on_continue(std::string_view);
  std::string on_continue_signal(std::string_view);
  std::string on_step(std::string_view);
  std::string on_step_signal(std::string_view);
  std::string on_backward(std::string_view);
  std::string on_insert(std::string_view);
  std::string on_remove(std::string_view);
  std::string on_detach(std::string_view);
  std::string on_kill(std::string_view);
  std::string on_set_thread(std::string_view);
  std::string on_thread_alive(std::string_view);
  std::string on_query(std::string_view);
  std::string on_set(std::string_view);
  std::string on_v(std::string_view);
  std::string on_vcont(std::string_view actions);
  std::string refuse_step_of(std::string_view action);
  std::string on_monitor(const std::string& command);
  std::string on_flash(std::string_view packet);
  std::string xfer(std::string_view annex_and_range, std::string_view document);

  // Memory as a debug probe reaches it.
  static std::vector<Access> probe_accesses(std::uint32_t address, std::uint32_t length);
  std::uint32_t read_access(const Access& access);
  std::string write_memory(std::uint32_t address, std::string_view bytes);

  // Registers of the selected thread: the core's, or a switched-out task's saved frame.
  bool selected_is_live() const;
  Registers registers();
  bool write_register(unsigned n, std::uint32_t value);
  std::uint32_t live_register(unsigned n) const;

  std::string thread_list_reply();
  std::string thread_id(std::uint32_t id) const;
  std::uint32_t current_thread_id();

  TimeTravel& travel();

  System& system_;
  std::unique_ptr<TimeTravel> travel_;  // from the start of serve(): the history runs from there
  DebugHost* host_ = nullptr;
  KernelView* kernel_ = nullptr;
  std::uint16_t port_ = 0;
  std::map<std::string, Handler, std::less<>> named_;
  std::array<Handler, 128> by_letter_{};

  int listen_fd_ = -1;
  int fd_ = -1;
  std::string pending_;  // received bytes not yet framed
  bool no_ack_ = false;
  bool start_no_ack_ = false;
  bool held_interrupt_ = false;  // a 0x03 that arrived while halted: stops the next resume
  bool client_done_ = false;     // detach, kill or a lost connection ends the client
  bool detached_ = false;        // the last client detached: the board runs on
  bool killed_ = false;
  unsigned halted_waits_after_end_ = 0;
  bool end_ = false;  // the run reached its end or was interrupted
  Stop last_stop_;
  std::map<std::uint32_t, bool> breakpoints_;  // address -> inserted as hardware (Z1)
  std::uint32_t selected_thread_ = 0;          // 0: the running one
};

}  // namespace sim
