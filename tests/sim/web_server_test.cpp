// Guards the browser board's server where a browser cannot easily go: a client that stops
// reading is dropped once its queue is full, and a port in use is one clear error.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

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
