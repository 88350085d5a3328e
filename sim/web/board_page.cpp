#include "sim/web/board_page.hpp"

#include <chrono>
#include <deque>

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
    return double(simulated - first.simulated) / double(kPicosPerSecond) / real;
  }
  void restart() { samples_.clear(); }

 private:
  struct Sample {
    Clock::time_point wall;
    Picos simulated;
  };
  std::deque<Sample> samples_;
};

}  // namespace

int serve_board_page(const PageOptions& options) {
  LiveRun run(options.make_board, options.inputs, options.image_name);
  if (options.fast) run.set_speed(Speed::kMax);

  Server* server_ptr = nullptr;
  Server server({
      .connected = [&](ClientId client) { server_ptr->send(client, run.hello()); },
      .message =
          [&](ClientId client, std::string_view message) {
            if (auto reply = run.handle(message)) server_ptr->send(client, std::move(*reply));
          },
      .bad_message =
          [&](ClientId client, std::string_view what) {
            server_ptr->send(client, R"({"type":"error","message":"commands are JSON text, not )" +
                                         std::string(what) + "\"}");
          },
  });
  server_ptr = &server;
  const std::uint16_t port = server.listen(options.port);
  std::fprintf(options.out, "nivara-sim: the board is at http://127.0.0.1:%u/\n", port);
  std::fflush(options.out);

  RateMeter rate;
  std::uint64_t epoch = ~std::uint64_t{0};
  Clock::time_point wall_anchor;
  Picos sim_anchor = 0;
  auto last_frame = Clock::now() - kFrameInterval;
  int status = 0;
  const char* why = "time limit reached";
  for (;;) {
    if (options.stop_requested && options.stop_requested()) {
      why = "interrupted";
      status = 130;
      break;
    }
    if (options.quit_requested && options.quit_requested()) {
      why = "quit";
      break;
    }
    if (options.duration && run.board().now() >= *options.duration) break;
    if (run.pacing_epoch() != epoch) {
      epoch = run.pacing_epoch();
      wall_anchor = Clock::now();
      sim_anchor = run.board().now();
      rate.restart();
    }

    if (run.paused()) {
      server.wait(kPausedWait);
    } else {
      Picos slice = kSlice;
      if (options.duration) slice = std::min(slice, *options.duration - run.board().now());
      run.advance(slice);
      const double factor = speed_factor(run.speed());
      if (factor == 0) {
        server.poll();
      } else {
        const auto simulated = std::chrono::duration<double>(
            double(run.board().now() - sim_anchor) / double(kPicosPerSecond) / factor);
        const auto due = wall_anchor + std::chrono::duration_cast<Clock::duration>(simulated);
        const auto now = Clock::now();
        if (due > now) {
          server.wait(std::chrono::duration_cast<std::chrono::microseconds>(due - now));
        } else {
          server.poll();
          if (now - due > kMaxLag) {  // the host cannot keep up: pace from here on
            wall_anchor = now;
            sim_anchor = run.board().now();
          }
        }
      }
    }

    const auto now = Clock::now();
    if (now - last_frame >= kFrameInterval) {
      last_frame = now;
      const double factor = run.paused() ? 0 : rate.sample(now, run.board().now());
      for (const auto& message : run.frame(factor))
        server.broadcast(message.text, message.droppable);
    }
  }
  for (const auto& message : run.frame(0)) server.broadcast(message.text, false);
  server.poll();
  std::fprintf(options.out, "nivara-sim: stopped at %.6f s (%llu cycles): %s\n",
               double(run.board().now()) / double(kPicosPerSecond),
               static_cast<unsigned long long>(run.board().cycles()), why);
  return status;
}

}  // namespace sim::web
