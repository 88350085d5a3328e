#include "sim/web/server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>

#include "sim/web/assets.hpp"

namespace sim::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using Tcp = net::ip::tcp;

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(30);

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(ServerHandlers h) : handlers(std::move(h)) {}
  ~Impl() {
    if (spare_descriptor >= 0) ::close(spare_descriptor);
  }

  class Client;

  // The two spellings of this server's own address; anything else in Host is refused.
  bool own_host(std::string_view host) const {
    return host == "127.0.0.1:" + std::to_string(port) ||
           host == "localhost:" + std::to_string(port);
  }
  bool own_origin(std::string_view origin) const {
    return origin.starts_with("http://") && own_host(origin.substr(7));
  }

  void accept();
  void refused_one(Tcp::socket socket);
  void back_off();
  void keep_spare_descriptor() {
    if (spare_descriptor < 0) spare_descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  ServerHandlers handlers;
  std::map<ClientId, std::weak_ptr<Client>> clients;
  ClientId last_id = 0;
  std::uint16_t port = 0;
  net::io_context io;
  Tcp::acceptor acceptor{io};
  net::steady_timer accept_timer{io};
  // Held so that, out of descriptors, one can be freed to accept a connection and close it.
  int spare_descriptor = -1;
  bool refusing = false;  // the next connection accepted is one that waited with none to spare
};

namespace {

using Request = http::request<http::string_body>;

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}
using Response = http::response<http::string_body>;

Response plain_response(const Request& request, http::status status, std::string text) {
  Response response{status, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(false);
  response.body() = std::move(text) + "\n";
  response.prepare_payload();
  return response;
}

Response asset_response(const Request& request, const Asset& asset, std::uint16_t port) {
  Response response{http::status::ok, request.version()};
  response.set(http::field::content_type, std::string(asset.type));
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  const std::string number = std::to_string(port);
  response.set("Content-Security-Policy",
               "default-src 'self'; img-src 'self' data:; connect-src 'self' ws://127.0.0.1:" +
                   number + " ws://localhost:" + number + "; frame-ancestors 'none'");
  response.keep_alive(request.keep_alive());
  if (request.method() != http::verb::head) response.body() = std::string(asset.body);
  response.prepare_payload();
  if (request.method() == http::verb::head) response.content_length(asset.body.size());
  return response;
}

}  // namespace

// One WebSocket client: a read loop and a bounded write queue.
class Server::Impl::Client : public std::enable_shared_from_this<Client> {
 public:
  Client(std::shared_ptr<Impl> server, Tcp::socket socket)
      : server_(std::move(server)), ws_(std::move(socket)) {}
  ~Client() {
    const auto server = server_.lock();
    if (!server || id_ == 0) return;
    server->clients.erase(id_);
    if (server->handlers.disconnected) server->handlers.disconnected(id_);
  }

  std::size_t queued() const { return queued_bytes_; }

  void start(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMessageLimit);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      const auto server = self->server_.lock();
      if (!server) return;
      self->id_ = ++server->last_id;
      server->clients[self->id_] = self;
      self->read();
      if (server->handlers.connected) server->handlers.connected(self->id_);
    });
  }

  void send(std::string message, bool droppable) {
    if (closing_) return;
    if (droppable && queued_bytes_ > kDroppableLimit) return;
    if (queued_bytes_ + message.size() > kQueueLimit) {
      close();
      return;
    }
    queued_bytes_ += message.size();
    queue_.push_back(std::move(message));
    if (queue_.size() == 1) write();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;  // closed, timed out or too large: Beast has answered the client
      const auto server = self->server_.lock();
      if (!server) return;
      const std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (!self->within_rate()) {
        self->tell_dropped(*server);
      } else if (!self->ws_.got_text()) {
        self->refuse(*server, "commands are JSON text, not binary frames");
      } else if (server->handlers.message) {
        server->handlers.message(self->id_, text);
      }
      self->read();
    });
  }

  // A token bucket: kMessageBurst tokens, refilled at kMessageRate a second.
  bool within_rate() {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - last_refill_).count();
    last_refill_ = now;
    tokens_ = std::min(kMessageBurst, tokens_ + elapsed * kMessageRate);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

  // Dropped messages are told about once a second, so the replies cannot flood either.
  void tell_dropped(Impl& server) {
    ++dropped_;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_told_ < std::chrono::seconds(1)) return;
    last_told_ = now;
    refuse(server, "more than " + std::to_string(int(kMessageRate)) +
                       " commands a second: " + std::to_string(dropped_) + " dropped so far");
  }

  void refuse(Impl& server, const std::string& why) {
    if (server.handlers.refused) server.handlers.refused(id_, why);
  }

  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      if (error) return;
                      self->queued_bytes_ -= self->queue_.front().size();
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write();
                    });
  }

  // A client that does not keep up is dropped rather than buffered without end. A write may be
  // in flight, so no close frame: closing the socket ends both it and the read.
  void close() {
    closing_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(Tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  std::weak_ptr<Impl> server_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool closing_ = false;
  ClientId id_ = 0;
  double tokens_ = kMessageBurst;
  std::chrono::steady_clock::time_point last_refill_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_told_{};
  std::uint64_t dropped_ = 0;
};

namespace {

// A WebSocket past kMaxClients: opened only to say why on it, then closed ("try again later"), so
// the page can show the reason rather than a failed connection.
void refuse_page(Tcp::socket socket, const Request& request) {
  auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(std::move(socket));
  ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws->async_accept(request, [ws](beast::error_code error) {
    if (error) return;
    static const std::string kRefusal =
        R"({"type":"refused","reason":")" + std::to_string(Server::kMaxClients) +
        R"( pages are open on this board already: close one and this page joins"})";
    ws->text(true);
    ws->async_write(net::buffer(kRefusal), [ws](beast::error_code error, std::size_t) {
      if (error) return;
      ws->async_close(websocket::close_code::try_again_later, [ws](beast::error_code) {});
    });
  });
}

}  // namespace

namespace {

// One HTTP connection: reads requests, answers them, and hands an accepted upgrade to a Client.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(std::shared_ptr<Server::Impl> server, Tcp::socket socket)
      : server_(std::move(server)), stream_(std::move(socket)) {}

  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(Server::kMessageLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->refuse_bad_request(error);
                       self->answer(self->parser_->release());
                     });
  }

 private:
  void refuse_bad_request(beast::error_code error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == net::error::operation_aborted)
      return close();
    Request request;
    request.version(11);
    respond(plain_response(request, http::status::bad_request, "bad request"));
  }

  void answer(Request request) {
    const auto server = server_.lock();
    if (!server) return;
    if (!server->own_host(view(request[http::field::host]))) {
      return respond(plain_response(request, http::status::forbidden,
                                    "this server answers only to its own address"));
    }
    std::string_view target = view(request.target());
    target = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(request)) {
      if (target != "/ws")
        return respond(plain_response(request, http::status::not_found, "no such socket"));
      if (!server->own_origin(view(request[http::field::origin]))) {
        return respond(plain_response(request, http::status::forbidden,
                                      "WebSocket refused: the page is not this board's own"));
      }
      stream_.expires_never();
      if (server->clients.size() >= Server::kMaxClients) {
        return refuse_page(stream_.release_socket(), request);
      }
      std::make_shared<Server::Impl::Client>(server, stream_.release_socket())
          ->start(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return respond(plain_response(request, http::status::method_not_allowed, "GET only"));
    }
    const Asset* asset = find_asset(target == "/" ? "/index.html" : target);
    if (!asset) return respond(plain_response(request, http::status::not_found, "not found"));
    respond(asset_response(request, *asset, server->port));
  }

  void respond(Response response) {
    const bool keep_alive = response.keep_alive();
    response_ = std::make_shared<Response>(std::move(response));
    http::async_write(
        stream_, *response_,
        [self = shared_from_this(), keep_alive](beast::error_code error, std::size_t) {
          if (error || !keep_alive) return self->close();
          self->read();
        });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(Tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  std::weak_ptr<Server::Impl> server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kHeaderLimit + Server::kMessageLimit};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept([self = weak_from_this()](beast::error_code error, Tcp::socket socket) {
    const auto server = self.lock();
    if (!server || !server->acceptor.is_open()) return;
    if (!error && server->refusing) {
      server->refused_one(std::move(socket));
      return server->accept();
    }
    if (!error) {
      std::make_shared<HttpConnection>(server, std::move(socket))->read();
      return server->accept();
    }
    // Out of descriptors the connection stays waiting and every accept fails at once: the spare
    // descriptor lets one in to be closed (each waiting one is refused in turn); with no spare,
    // look again later rather than spin.
    const bool no_descriptors = error == net::error::no_descriptors || error.value() == ENFILE;
    if (no_descriptors && server->spare_descriptor >= 0) {
      ::close(server->spare_descriptor);
      server->spare_descriptor = -1;
      server->refusing = true;
      return server->accept();
    }
    server->back_off();
  });
}

void Server::Impl::refused_one(Tcp::socket socket) {
  beast::error_code ignored;
  socket.shutdown(Tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  refusing = false;
  keep_spare_descriptor();
}

void Server::Impl::back_off() {
  accept_timer.expires_after(kAcceptBackoff);
  accept_timer.async_wait([self = weak_from_this()](beast::error_code error) {
    const auto server = self.lock();
    if (!error && server && server->acceptor.is_open()) server->accept();
  });
}

Server::Server(ServerHandlers handlers) : impl_(std::make_shared<Impl>(std::move(handlers))) {}

// The pending handlers own the connections; they go with the io_context, after the acceptor.
Server::~Server() {
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->accept_timer.cancel();
  impl_->io.stop();
}

std::uint16_t Server::listen(std::uint16_t port) {
  const Tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  beast::error_code error;
  impl_->acceptor.open(endpoint.protocol(), error);
  if (!error) impl_->acceptor.set_option(net::socket_base::reuse_address(true), error);
  if (!error) impl_->acceptor.bind(endpoint, error);
  if (!error) impl_->acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    throw ListenError("cannot listen on 127.0.0.1:" + std::to_string(port) + " (" +
                      error.message() + ")");
  }
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->keep_spare_descriptor();
  impl_->accept();
  return impl_->port;
}

void Server::poll() {
  impl_->io.poll();
  impl_->io.restart();
}

void Server::wait(std::chrono::microseconds period) {
  impl_->io.run_for(period);
  impl_->io.restart();
}

void Server::send(ClientId client, std::string message) {
  const auto it = impl_->clients.find(client);
  if (it == impl_->clients.end()) return;
  if (const auto target = it->second.lock()) target->send(std::move(message), false);
}

void Server::broadcast(const std::string& message, bool droppable) {
  // A send may close a client, which leaves the map: walk a copy.
  const auto clients = impl_->clients;
  for (const auto& [id, weak] : clients) {
    if (const auto client = weak.lock()) client->send(message, droppable);
  }
}

std::size_t Server::clients() const {
  return impl_->clients.size();
}

std::size_t Server::queued(ClientId client) const {
  const auto it = impl_->clients.find(client);
  if (it == impl_->clients.end()) return 0;
  const auto target = it->second.lock();
  return target ? target->queued() : 0;
}

bool Server::all_written() const {
  for (const auto& [id, weak] : impl_->clients) {
    if (const auto client = weak.lock(); client && client->queued() > 0) return false;
  }
  return true;
}

bool Server::connected(ClientId client) const {
  return impl_->clients.contains(client);
}

}  // namespace sim::web
