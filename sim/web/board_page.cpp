#include "sim/web/board_page.hpp"

#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>

#include "sim/io/time_text.hpp"
#include "sim/run/exit_status.hpp"
#include "sim/web/server.hpp"

namespace sim::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::milliseconds(40);  // 25 frames a second
// A download's next part goes out once the page's queue is below this, so it never fills it.
constexpr std::size_t kSaveWindow = 256 * 1024;
constexpr auto kPausedWait = std::chrono::milliseconds(20);
constexpr auto kResendAfter = std::chrono::seconds(1);
constexpr auto kRateWindow = std::chrono::seconds(1);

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

// The page's loop: the run's slices, paced by its pacer at the chosen speed, with the sockets
// served while it waits and a frame for the pages every kFrameInterval.
class PageLoop {
 public:
  PageLoop(const PageOptions& options, LiveRun& run, Server& server)
      : options_(options), run_(run), server_(server) {}

  Ending run() {
    for (;;) {
      if (const auto ending = ending_now()) return *ending;
      follow_pacing_epoch();
      if (run_.paused()) {
        wait(kPausedWait);
      } else {
        run_.advance_slice();
        pace();
      }
      send_save_parts();
      send_frame_when_due();
    }
  }

 private:
  std::optional<Ending> ending_now() const {
    if (options_.stop_requested && options_.stop_requested()) {
      return Ending{"interrupted", kExitSignal};
    }
    if (options_.quit_requested && options_.quit_requested()) return Ending{"quit", kExitOk};
    if (run_.limit_reached()) return Ending{"time limit reached", kExitOk};
    return std::nullopt;
  }

  // Pacing starts again from here after a reset, a pause or a change of speed.
  void follow_pacing_epoch() {
    if (run_.pacing_epoch() == epoch_) return;
    epoch_ = run_.pacing_epoch();
    run_.run().pacer().restart(run_.board().now(), speed_factor(run_.speed()));
    rate_.restart();
  }

  // Serves the sockets until the wall clock has caught up with the run (at once at full speed).
  void pace() {
    const auto wait = run_.run().pacer().wait(run_.board().now());
    if (wait > Clock::duration::zero()) {
      this->wait(wait);
    } else {
      server_.poll();
    }
  }

  // One part of a download per page and pass, and only to a page that has taken the last one.
  void send_save_parts() {
    for (const LiveRun::PageId page : run_.downloading()) {
      if (!server_.connected(page)) {
        run_.leave(page);
      } else if (server_.queued(page) < kSaveWindow) {
        server_.send(page, *run_.next_download_part(page));
      }
    }
  }

  // Frames keep to a fixed beat: a late one does not push the next ones back. A paused board's
  // state does not change, so it goes out again only when it does.
  void send_frame_when_due() {
    const auto now = Clock::now();
    if (now < next_frame_) return;
    next_frame_ += kFrameInterval;
    if (next_frame_ <= now) next_frame_ = now + kFrameInterval;
    const double factor = run_.paused() ? 0 : rate_.sample(now, run_.board().now());
    for (auto& message : run_.frame(factor, server_.clients())) {
      if (message.droppable) {
        // Once a second all the same, for a page whose last one was skipped as it lagged.
        if (run_.paused() && message.text == last_state_ && now - last_state_at_ < kResendAfter) {
          continue;
        }
        last_state_ = message.text;
        last_state_at_ = now;
      }
      server_.broadcast(message.text, message.droppable);
    }
  }

  // Waits on the sockets for up to `period`, but never past the next frame.
  void wait(Clock::duration period) {
    const auto until = std::min(Clock::now() + period, next_frame_);
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return server_.poll();
    server_.wait(std::chrono::duration_cast<std::chrono::microseconds>(left));
  }

  const PageOptions& options_;
  LiveRun& run_;
  Server& server_;
  RateMeter rate_;
  std::uint64_t epoch_ = ~std::uint64_t{0};
  Clock::time_point next_frame_ = Clock::now();
  std::string last_state_;
  Clock::time_point last_state_at_;
};

// Each page gets the state on connecting and a reply to each command that has one; what a page
// held goes when it does.
ServerHandlers page_handlers(LiveRun& run, Server*& server) {
  return {
      .connected = [&run, &server](ClientId client) { server->send(client, run.hello()); },
      .disconnected = [&run](ClientId client) { run.leave(client); },
      .message =
          [&run, &server](ClientId client, std::string_view message) {
            if (auto reply = run.handle(message, client)) server->send(client, std::move(*reply));
          },
      .refused =
          [&server](ClientId client, std::string_view why) {
            server->send(client, nlohmann::json{{"type", "error"}, {"message", why}}.dump());
          },
  };
}

// The last frame and why the run ended, given a moment to reach the pages.
void say_goodbye(LiveRun& run, Server& server, const Ending& ending) {
  for (const auto& message : run.frame(0, server.clients())) server.broadcast(message.text, false);
  const char* told = ending.why == "interrupted" ? "the simulator was stopped"
                     : ending.why == "quit"      ? "the simulator was quit"
                                                 : "the run reached its time limit (--seconds)";
  server.broadcast(nlohmann::json{{"type", "ended"}, {"reason", told}}.dump(), false);
  const auto end = Clock::now() + std::chrono::milliseconds(300);
  server.poll();
  while (!server.all_written() && Clock::now() < end) server.wait(std::chrono::milliseconds(5));
}

}  // namespace

int serve_board_page(const PageOptions& options) {
  LiveRun run(options.make_run, options.inputs, options.image_name);
  run.set_end(options.duration);
  if (options.fast) run.set_speed(Speed::kMax);
  Server* server_ptr = nullptr;
  Server server(page_handlers(run, server_ptr));
  server_ptr = &server;
  const std::uint16_t port = server.listen(options.port);
  std::fprintf(options.out, "nivara-sim: the board is at http://127.0.0.1:%u/\n", port);
  std::fflush(options.out);

  const Ending ending = PageLoop(options, run, server).run();
  say_goodbye(run, server, ending);
  std::fprintf(options.out, "nivara-sim: stopped at %s (%llu cycles): %s\n",
               seconds_text(run.board().now()).c_str(),
               static_cast<unsigned long long>(run.board().cycles()), ending.why.c_str());
  return ending.status;
}

}  // namespace sim::web
