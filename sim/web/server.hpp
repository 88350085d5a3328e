// The browser board's HTTP and WebSocket server (Boost.Beast), on 127.0.0.1 only. It serves the
// page's files and one WebSocket at /ws, and refuses what another web page could send: a request
// whose Host is not this server's address and port (DNS rebinding), and a WebSocket whose Origin
// is not this server's own page. Single-threaded: the run loop calls poll() or wait() between
// slices of simulated time, so every handler runs on the simulation's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim::web {

using ClientId = std::uint64_t;

// The port could not be had (in use, not permitted); what() is one line.
class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerHandlers {
  std::function<void(ClientId)> connected;                  // a WebSocket was opened
  std::function<void(ClientId)> disconnected;               // ... and is gone
  std::function<void(ClientId, std::string_view)> message;  // a text message arrived
  // A message that was not passed on (a binary frame, one over the rate): why, as one sentence.
  std::function<void(ClientId, std::string_view)> refused;
};

class Server {
 public:
  // Per client, messages waiting to be written are bounded: past kDroppableLimit bytes the
  // droppable ones (state, waveform) are skipped, past kQueueLimit the client is closed.
  static constexpr std::size_t kDroppableLimit = 256 * 1024;
  static constexpr std::size_t kQueueLimit = 4 * 1024 * 1024;
  static constexpr std::size_t kMessageLimit = 4096;  // largest message a client may send
  static constexpr std::size_t kMaxClients = 16;      // open WebSockets; more are refused
  // Messages a client may send: kMessageBurst at once, kMessageRate a second on average. More are
  // dropped unread, with one word a second about it, so a flooding client costs little.
  static constexpr double kMessageRate = 100;
  static constexpr double kMessageBurst = 200;
  // Out of descriptors, the server refuses the connection waiting and looks again this much later.
  static constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

  explicit Server(ServerHandlers handlers);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:port (0: a free port); returns the port. Throws ListenError.
  std::uint16_t listen(std::uint16_t port);

  void poll();                                  // runs the handlers that are ready, never waits
  void wait(std::chrono::microseconds period);  // runs handlers for up to `period`

  void send(ClientId client, std::string message);
  void broadcast(const std::string& message, bool droppable);
  std::size_t clients() const;
  // Bytes waiting to be written to `client` (0 for one that is gone): a long reply goes out in
  // parts, each when the last has mostly left.
  std::size_t queued(ClientId client) const;
  bool connected(ClientId client) const;
  bool all_written() const;  // nothing waits to be written to any client

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace sim::web
