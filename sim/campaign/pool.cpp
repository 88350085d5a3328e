#include "sim/campaign/pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <memory>

#include "sim/io/text.hpp"
#include "sim/run/exit_status.hpp"

extern char** environ;

namespace sim::campaign {

namespace {

using Clock = std::chrono::steady_clock;

// Kept of each stream: the tail, where the stop line and the failure line are.
constexpr std::size_t kKeptBytes = 256 * 1024;

struct Child {
  const Case* c = nullptr;
  unsigned attempt = 1;
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string out_text, err_text;
  Clock::time_point start, deadline;
  bool killed_for_time = false;
};

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The last line of `text` that starts with `prefix`.
std::string last_line_with(const std::string& text, std::string_view prefix) {
  std::size_t end = text.size();
  while (end > 0) {
    if (text[end - 1] == '\n') --end;
    const std::size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
    const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
    const std::string_view line(text.data() + from, end - from);
    if (line.starts_with(prefix)) return std::string(line);
    if (from == 0) break;
    end = from;
  }
  return "";
}

Verdict verdict_of_exit(int status) {
  switch (status) {
    case 0:
      return Verdict::kPassed;
    case 1:
    case 4:  // a BKPT while the checks waited
      return Verdict::kStopped;
    case 3:
      return Verdict::kFailed;
    case 42:
      return Verdict::kTimedOut;
    default:
      return Verdict::kError;
  }
}

// What the run said: where it stopped (the summary's first line) and, unless it passed, the line
// naming what failed: the last report on stderr, else the stop line.
void read_run_output(const Child& child, Result& r) {
  const std::string stop = last_line_with(child.out_text, "nivara-sim: stopped at ");
  unsigned long long cycles = 0;
  double seconds = 0;
  if (std::sscanf(stop.c_str(), "nivara-sim: stopped at %lf s (%llu cycles)", &seconds, &cycles) ==
      2) {
    r.sim_seconds = seconds;
    r.cycles = cycles;
  }
  if (r.verdict == Verdict::kPassed) return;
  r.failure = last_line_with(child.err_text, "nivara-sim: ");
  if (r.failure.empty()) r.failure = last_line_with(child.err_text, "");
  if (r.failure.empty()) r.failure = stop;
}

class Pool {
 public:
  Pool(const PoolSettings& settings, const std::function<void(const Result&)>& done)
      : settings_(settings), done_(done) {}
  ~Pool() {
    for (Child& child : running_) abandon(child);
  }

  bool run(const std::vector<const Case*>& cases) {
    for (const Case* c : cases) waiting_.push_back({c, 1});
    while (!waiting_.empty() || !running_.empty()) {
      if (settings_.stop_requested && settings_.stop_requested()) return false;
      while (!waiting_.empty() && running_.size() < std::max(1u, settings_.jobs)) {
        const auto [c, attempt] = waiting_.front();
        waiting_.pop_front();
        start(c, attempt);
      }
      wait_and_read();
    }
    return true;
  }

 private:
  void start(const Case* c, unsigned attempt) {
    Child child;
    child.c = c;
    child.attempt = attempt;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      finish_unstarted(c, attempt,
                       std::string("cannot make a pipe (") + std::strerror(errno) + ")");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : c->argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    if (error != 0) {
      close_fd(child.out);
      close_fd(child.err);
      finish_unstarted(c, attempt,
                       "cannot start " + c->argv[0] + " (" + std::strerror(error) + ")");
      return;
    }
    fcntl(child.out, F_SETFL, O_NONBLOCK);
    fcntl(child.err, F_SETFL, O_NONBLOCK);
    child.start = Clock::now();
    child.deadline = child.start + std::chrono::microseconds(
                                       static_cast<std::int64_t>(settings_.wall_timeout_s * 1e6));
    running_.push_back(std::move(child));
  }

  void finish_unstarted(const Case* c, unsigned attempt, const std::string& why) {
    Result r = result_of(*c);
    r.verdict = Verdict::kError;
    r.attempts = attempt;
    r.failure = "nivara-sim: campaign: " + one_line(why);
    done_(r);
  }

  // Waits up to 100 ms for output or a deadline, reads what came, reaps the runs whose streams
  // have both ended.
  void wait_and_read() {
    std::vector<pollfd> fds;
    std::vector<std::pair<Child*, int*>> owners;
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
    for (Child& child : running_) {
      for (int* fd : {&child.out, &child.err}) {
        if (*fd < 0) continue;
        fds.push_back({*fd, POLLIN, 0});
        owners.emplace_back(&child, fd);
      }
      next = std::min(next, child.deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    poll(fds.data(), fds.size(), int(std::max<std::int64_t>(0, wait.count()) + 1));
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) read_stream(*owners[i].first, *owners[i].second);
    }
    enforce_deadlines();
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->out < 0 && it->err < 0) {
        reap(*it);
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }

  static void read_stream(Child& child, int& fd) {
    std::string& text = &fd == &child.out ? child.out_text : child.err_text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, std::size_t(n));
        if (text.size() > 2 * kKeptBytes) text.erase(0, text.size() - kKeptBytes);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      close_fd(fd);  // end of the stream (or an error reading it)
      return;
    }
  }

  void enforce_deadlines() {
    const Clock::time_point now = Clock::now();
    for (Child& child : running_) {
      if (!child.killed_for_time && now >= child.deadline) {
        kill(child.pid, SIGKILL);
        child.killed_for_time = true;
      }
    }
  }

  void reap(Child& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double wall_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - child.start).count();
    const bool signalled = WIFSIGNALED(status) || child.killed_for_time ||
                           (WIFEXITED(status) && WEXITSTATUS(status) == kExitSignal);
    if (signalled && child.attempt <= settings_.retries) {
      waiting_.push_front({child.c, child.attempt + 1});
      return;
    }
    Result r = result_of(*child.c);
    r.attempts = child.attempt;
    r.wall_ms = wall_ms;
    if (signalled) {
      r.verdict = Verdict::kLost;
      r.failure = child.killed_for_time
                      ? "nivara-sim: campaign: over the wall time-out, killed"
                      : "nivara-sim: campaign: the run ended by a signal (" +
                            std::string(WIFSIGNALED(status) ? strsignal(WTERMSIG(status))
                                                            : "exit status 130") +
                            ")";
    } else {
      r.exit_status = WEXITSTATUS(status);
      r.verdict = verdict_of_exit(r.exit_status);
      read_run_output(child, r);
    }
    done_(r);
  }

  static void abandon(Child& child) {
    kill(child.pid, SIGKILL);
    close_fd(child.out);
    close_fd(child.err);
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  const PoolSettings& settings_;
  const std::function<void(const Result&)>& done_;
  std::deque<std::pair<const Case*, unsigned>> waiting_;
  std::list<Child> running_;
};

}  // namespace

bool run_pool(const std::vector<const Case*>& cases, const PoolSettings& settings,
              const std::function<void(const Result&)>& done) {
  Pool pool(settings, done);
  return pool.run(cases);
}

}  // namespace sim::campaign
