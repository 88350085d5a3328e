// Guards the browser board's server where a browser cannot easily go: a client that stops
// reading is dropped once its queue is full, and a port in use is one clear error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/web/server.hpp"
#include "support/command.hpp"

namespace {

namespace net = boost::asio;
using net::ip::tcp;
using sim::web::Server;

// Opens the WebSocket by hand and then never reads a frame: the slowest client there is.
tcp::socket open_silent_client(net::io_context& io, std::uint16_t port) {
  tcp::socket socket(io);
  socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
  socket.set_option(net::socket_base::receive_buffer_size(4096));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string request = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  net::write(socket, net::buffer(request));
  return socket;
}

template <class Done>
bool poll_until(Server& server, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    server.wait(std::chrono::milliseconds(5));
    if (done()) return true;
  }
  return false;
}

TEST(WebServer, AClientThatStopsReadingIsDroppedWhenItsQueueIsFull) {
  Server server({});
  const std::uint16_t port = server.listen(0);
  net::io_context io;
  tcp::socket client = open_silent_client(io, port);
  ASSERT_TRUE(poll_until(server, [&] { return server.clients() == 1; }));

  // State frames past the small limit are skipped: the client stays, the queue stays small.
  const std::string frame(64 * 1024, 's');
  for (int i = 0; i < 200; ++i) {
    server.broadcast(frame, true);
    server.poll();
  }
  EXPECT_EQ(server.clients(), 1u);

  // Serial text is never skipped, so a client that takes none of it is let go.
  for (int i = 0; i < 200 && server.clients() == 1; ++i) {
    server.broadcast(frame, false);
    server.poll();
  }
  EXPECT_TRUE(poll_until(server, [&] { return server.clients() == 0; }));
}

// A client that floods the board with commands gets kMessageBurst of them through at once and
// kMessageRate a second after that, and is told, once a second, how many were dropped.
TEST(WebServer, AFloodingClientIsHeldToTheMessageRateAndTold) {
  std::size_t passed = 0;
  std::vector<std::string> refusals;
  Server* server_ptr = nullptr;
  Server server({.connected = {},
                 .disconnected = {},
                 .message = [&](sim::web::ClientId, std::string_view) { ++passed; },
                 .refused =
                     [&](sim::web::ClientId client, std::string_view why) {
                       refusals.emplace_back(why);
                       server_ptr->send(client, std::string(why));
                     }});
  server_ptr = &server;
  const std::uint16_t port = server.listen(0);
  const int sent = 2000;
  std::thread flood([port] {
    namespace websocket = boost::beast::websocket;
    net::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect({net::ip::make_address_v4("127.0.0.1"), port});
    const std::string host = "127.0.0.1:" + std::to_string(port);
    ws.set_option(websocket::stream_base::decorator([host](websocket::request_type& request) {
      request.set(boost::beast::http::field::origin, "http://" + host);
    }));
    ws.handshake(host, "/ws");
    for (int i = 0; i < sent; ++i) ws.write(net::buffer(std::string(R"({"type":"pause"})")));
    boost::beast::flat_buffer reply;
    ws.read(reply);  // the word about the dropped ones
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(poll_until(server, [&] { return !refusals.empty(); }));
  flood.join();
  server.poll();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(passed, std::size_t(Server::kMessageBurst));
  EXPECT_LE(passed, std::size_t(Server::kMessageBurst + Server::kMessageRate * seconds + 1));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      refusals[0], std::regex("more than 100 commands a second: [0-9]+ dropped so far")))
      << refusals[0];
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Out of descriptors, every accept fails at once while the connection waits: the server refuses
// (closes) what waits and looks again later, instead of spinning, and serves again once
// descriptors are free.
TEST(WebServer, PastTheDescriptorLimitConnectionsAreRefusedWithoutSpinning) {
  Server server({});
  const std::uint16_t port = server.listen(0);
  net::io_context io;
  std::vector<tcp::socket> waiting;
  for (int i = 0; i < 8; ++i) {
    waiting.emplace_back(io).connect({net::ip::make_address_v4("127.0.0.1"), port});
  }
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  limit.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> fillers;  // every descriptor number under the limit taken
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  server.wait(std::chrono::milliseconds(500));
  const double cpu = cpu_seconds() - cpu_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (const int fd : fillers) ::close(fd);
  EXPECT_LT(cpu, wall / 2) << "the server spun";

  // Each waiting connection was closed by the server: a read ends at once.
  for (auto& socket : waiting) {
    socket.non_blocking(true);
    char byte = 0;
    boost::system::error_code error;
    socket.read_some(net::buffer(&byte, 1), error);
    EXPECT_TRUE(error == net::error::eof || error == net::error::connection_reset)
        << error.message();
  }
  // With descriptors to spare again, a page is served (one that came while the last refusal was
  // under way may have been refused too, so a second try is allowed).
  bool served = false;
  for (int attempt = 0; attempt < 2 && !served; ++attempt) {
    tcp::socket page = open_silent_client(io, port);
    served = poll_until(server, [&] { return server.clients() == 1; });
  }
  EXPECT_TRUE(served);
}

TEST(WebServer, APortInUseIsOneClearError) {
  Server first({});
  const std::uint16_t port = first.listen(0);
  Server second({});
  try {
    second.listen(port);
    FAIL() << "listened twice on " << port;
  } catch (const sim::web::ListenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot listen on 127.0.0.1:" + std::to_string(port) + " (Address already in use)");
  }
}

TEST(WebServer, CommandLineServesTheBoardUntilItsTimeLimit) {
  const std::string image = NIVARA_FIRMWARE_DIR "/nivara.elf";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "build/firmware/nivara.elf not built";
  const auto result =
      nivara_test::run_command(nivara_test::sim_command(image + " --web 0 --fast --seconds 0.5"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::regex_search(
      result.out, std::regex("^nivara-sim: the board is at http://127\\.0\\.0\\.1:[0-9]+/\n"
                             "nivara-sim: stopped at 0\\.500[0-9]* s \\([0-9]+ cycles\\): time "
                             "limit reached\n$")))
      << result.out;
}

}  // namespace
