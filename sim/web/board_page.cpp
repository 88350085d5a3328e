#include "sim/web/board_page.hpp"

#include <chrono>
#include <deque>
#include <optional>

#include "sim/io/time_text.hpp"
#include "sim/web/server.hpp"

namespace sim::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Picos kSlice = picos_from_ms(10);  // simulated time between looks at the sockets
constexpr auto kFrameInterval = std::chrono::milliseconds(40);
constexpr auto kPausedWait = std::chrono::milliseconds(20);
constexpr auto kRateWindow = std::chrono::seconds(1);
constexpr auto kMaxLag = std::chrono::milliseconds(200);  // behind by more: stop catching up

// Simulated seconds per real second over the last second or so.
class RateMeter {
 public:
  double sample(Clock::time_point wall, Picos simulated) {
    samples_.push_back({wall, simulated});
    while (samples_.size() > 2 && wall - samples_[1].wall >= kRateWindow) samples_.pop_front();
    const auto& first = samples_.front();
    const double real = std::chrono::duration<double>(wall - first.wall).count();
    if (real <= 0 || simulated < first.simulated) return 0;
    return seconds_of(simulated - first.simulated) / real;
  }
  void restart() { samples_.clear(); }

 private:
  struct Sample {
    Clock::time_point wall;
    Picos simulated;
  };
  std::deque<Sample> samples_;
};

// Why the page's run ended: the stop line's words and the exit status.
struct Ending {
  const char* why;
  int status;
};

// The page's loop: slices of the run, paced to the wall clock at the chosen speed, with the
// sockets served while it waits and a frame for the pages every kFrameInterval.
class PageLoop {
 public:
  PageLoop(const PageOptions& options, LiveRun& run, Server& server)
      : options_(options), run_(run), server_(server) {}

  Ending run() {
    for (;;) {
      if (const auto ending = ending_now()) return *ending;
      follow_pacing_epoch();
      if (run_.paused()) {
        server_.wait(kPausedWait);
      } else {
        Picos slice = kSlice;
        if (options_.duration) slice = std::min(slice, *options_.duration - run_.board().now());
        run_.advance(slice);
        pace();
      }
      send_frame_when_due();
    }
  }

 private:
  std::optional<Ending> ending_now() const {
    if (options_.stop_requested && options_.stop_requested()) return Ending{"interrupted", 130};
    if (options_.quit_requested && options_.quit_requested()) return Ending{"quit", 0};
    if (options_.duration && run_.board().now() >= *options_.duration) {
      return Ending{"time limit reached", 0};
    }
    return std::nullopt;
  }

  // Pacing starts again from here after a reset, a pause or a change of speed.
  void follow_pacing_epoch() {
    if (run_.pacing_epoch() == epoch_) return;
    epoch_ = run_.pacing_epoch();
    wall_anchor_ = Clock::now();
    sim_anchor_ = run_.board().now();
    rate_.restart();
  }

  // Serves the sockets until the wall clock has caught up with the run (at once at full speed).
  void pace() {
    const double factor = speed_factor(run_.speed());
    if (factor == 0) {
      server_.poll();
      return;
    }
    const auto simulated =
        std::chrono::duration<double>(seconds_of(run_.board().now() - sim_anchor_) / factor);
    const auto due = wall_anchor_ + std::chrono::duration_cast<Clock::duration>(simulated);
    const auto now = Clock::now();
    if (due > now) {
      server_.wait(std::chrono::duration_cast<std::chrono::microseconds>(due - now));
      return;
    }
    server_.poll();
    if (now - due > kMaxLag) {  // the host cannot keep up: pace from here on
      wall_anchor_ = now;
      sim_anchor_ = run_.board().now();
    }
  }

  void send_frame_when_due() {
    const auto now = Clock::now();
    if (now - last_frame_ < kFrameInterval) return;
    last_frame_ = now;
    const double factor = run_.paused() ? 0 : rate_.sample(now, run_.board().now());
    for (const auto& message : run_.frame(factor)) {
      server_.broadcast(message.text, message.droppable);
    }
  }

  const PageOptions& options_;
  LiveRun& run_;
  Server& server_;
  RateMeter rate_;
  std::uint64_t epoch_ = ~std::uint64_t{0};
  Clock::time_point wall_anchor_;
  Picos sim_anchor_ = 0;
  Clock::time_point last_frame_ = Clock::now() - kFrameInterval;
};

// Each page gets the state on connecting and a reply to each command that has one.
ServerHandlers page_handlers(LiveRun& run, Server*& server) {
  return {
      .connected = [&run, &server](ClientId client) { server->send(client, run.hello()); },
      .message =
          [&run, &server](ClientId client, std::string_view message) {
            if (auto reply = run.handle(message)) server->send(client, std::move(*reply));
          },
      .bad_message =
          [&server](ClientId client, std::string_view what) {
            server->send(client, R"({"type":"error","message":"commands are JSON text, not )" +
                                     std::string(what) + "\"}");
          },
  };
}

}  // namespace

int serve_board_page(const PageOptions& options) {
  LiveRun run(options.make_board, options.inputs, options.image_name);
  if (options.fast) run.set_speed(Speed::kMax);
  Server* server_ptr = nullptr;
  Server server(page_handlers(run, server_ptr));
  server_ptr = &server;
  const std::uint16_t port = server.listen(options.port);
  std::fprintf(options.out, "nivara-sim: the board is at http://127.0.0.1:%u/\n", port);
  std::fflush(options.out);

  const Ending ending = PageLoop(options, run, server).run();
  for (const auto& message : run.frame(0)) server.broadcast(message.text, false);
  server.poll();
  std::fprintf(options.out, "nivara-sim: stopped at %s (%llu cycles): %s\n",
               seconds_text(run.board().now()).c_str(),
               static_cast<unsigned long long>(run.board().cycles()), ending.why);
  return ending.status;
}

}  // namespace sim::web
