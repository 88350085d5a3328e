#include "sim/web/board_page.hpp"

#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>

#include "sim/io/time_text.hpp"
#include "sim/web/server.hpp"

namespace sim::web {
namespace {

using Clock = std::chrono::steady_clock;

// Simulated time between looks at the sockets: up to kSlice, less while a slice takes the host
// longer than kSliceBudget, so frames keep their beat at any speed on any host.
constexpr Picos kSlice = picos_from_ms(10);
constexpr Picos kShortestSlice = picos_from_us(100);
constexpr auto kSliceBudget = std::chrono::milliseconds(4);
constexpr auto kFrameInterval = std::chrono::milliseconds(40);  // 25 frames a second
// A save's next part goes out once the page's queue is below this, so a long save never fills it.
constexpr std::size_t kSaveWindow = 256 * 1024;
constexpr auto kPausedWait = std::chrono::milliseconds(20);
constexpr auto kResendAfter = std::chrono::seconds(1);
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

// Why the page's run ended: the stop line's words, what the pages are told, the exit status.
struct Ending {
  const char* why;
  const char* told;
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
        wait(kPausedWait);
      } else {
        Picos slice = slice_;
        if (options_.duration) slice = std::min(slice, *options_.duration - run_.board().now());
        const auto started = Clock::now();
        run_.advance(slice);
        fit_slice(Clock::now() - started);
        pace();
      }
      send_save_parts();
      send_frame_when_due();
    }
  }

 private:
  std::optional<Ending> ending_now() const {
    if (options_.stop_requested && options_.stop_requested()) {
      return Ending{"interrupted", "the simulator was stopped", 130};
    }
    if (options_.quit_requested && options_.quit_requested()) {
      return Ending{"quit", "the simulator was quit", 0};
    }
    if (options_.duration && run_.board().now() >= *options_.duration) {
      return Ending{"time limit reached", "the run reached its time limit (--seconds)", 0};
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
    if (due > now) return wait(due - now);
    server_.poll();
    if (now - due > kMaxLag) {  // the host cannot keep up: pace from here on
      wall_anchor_ = now;
      sim_anchor_ = run_.board().now();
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

  void fit_slice(Clock::duration took) {
    if (took > kSliceBudget) slice_ = std::max(kShortestSlice, slice_ / 2);
    if (took < kSliceBudget / 4) slice_ = std::min(kSlice, slice_ * 2);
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
  Clock::time_point wall_anchor_;
  Picos sim_anchor_ = 0;
  Clock::time_point next_frame_ = Clock::now();
  Picos slice_ = kSlice;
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
  server.broadcast(nlohmann::json{{"type", "ended"}, {"reason", ending.told}}.dump(), false);
  const auto end = Clock::now() + std::chrono::milliseconds(300);
  server.poll();
  while (!server.all_written() && Clock::now() < end) server.wait(std::chrono::milliseconds(5));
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
  say_goodbye(run, server, ending);
  std::fprintf(options.out, "nivara-sim: stopped at %s (%llu cycles): %s\n",
               seconds_text(run.board().now()).c_str(),
               static_cast<unsigned long long>(run.board().cycles()), ending.why);
  return ending.status;
}

}  // namespace sim::web
