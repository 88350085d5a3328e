#include "sim/app/session.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "sim/app/terminal.hpp"
#include "sim/board/facts.hpp"
#include "sim/board/knobs.hpp"
#include "sim/debug/gdb_server.hpp"
#include "sim/io/text.hpp"
#include "sim/io/time_text.hpp"
#include "sim/run/commands.hpp"
#include "sim/run/exit_status.hpp"

namespace sim::app {
namespace {

constexpr Picos kKeyPressLength = picos_from_ms(80);
constexpr double kPotStep = 0.1;
constexpr auto kRedrawInterval = std::chrono::milliseconds(40);

// Serial text made safe for a terminal: newline and tab pass, other control bytes show as \xNN.
std::string printable(std::uint8_t byte) {
  if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7F))
    return std::string(1, char(byte));
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

std::string boot_line(const Options& options) {
  const std::string image = options.image.substr(options.image.rfind('/') + 1);
  char pot[48];
  std::snprintf(pot, sizeof pot, "pot at %.2f V%s", options.pot_volts,
                options.pot_volts == board::kPotMidScale ? ", mid-scale" : "");
  return "nivara-sim: " + image + " booting on the simulated board (" + pot + ")";
}

// Writes to stdout (or another stream) and keeps the first failure's reason: a full disk, a
// closed descriptor or a reader that went away (EPIPE, with SIGPIPE ignored).
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {}
  void put(std::string_view text) {
    if (error_ != 0 || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      error_ = errno ? errno : EIO;
  }
  void flush() {
    if (error_ == 0 && std::fflush(file_) != 0) error_ = errno ? errno : EIO;
  }
  int error() const { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

class Runner : public DebugHost {
 public:
  Runner(Run& run, const Options& options, bool interactive, std::FILE* out,
         const OutputCheck& outputs, ScenarioRunner* checks)
      : run_(run),
        board_(run.board()),
        meters_(run.meters()),
        options_(options),
        interactive_(interactive),
        out_(out),
        output_(out),
        outputs_(outputs),
        checks_(checks) {
    if (checks_) checks_->keep_progress(!options_.quiet);
  }

  int run();
  int debug(GdbServer& server);

  // DebugHost: under a debugger the board runs in the same slices, paced and printing as a run.
  StopReason run_slice() override;
  void resuming() override;
  bool finished() const override;
  bool interrupted() const override;
  std::optional<std::string> monitor(const std::string& command) override;
  std::string monitor_help() const override;

 private:
  void handle_key(char key);
  void show_serial();
  std::string with_progress(const std::string& bytes);
  void draw_status(bool force);
  std::string status_line() const;
  void pace();
  void print_summary(const std::string& why);
  std::string output_problem() const;

  void start_run();
  std::optional<Ending> run_next_slice(StopReason& reason);
  std::optional<Ending> ending_of_slice(const StopReason& reason) const;
  std::optional<Ending> ending_from_outside(std::optional<KeyboardMode>& keyboard);
  Ending run_until_stopped(std::optional<KeyboardMode>& keyboard);
  void settle_checks(Ending& ending);
  std::string limit_words() const;

  Run& run_;
  Board& board_;
  Meters& meters_;
  const Options& options_;
  bool interactive_;
  std::FILE* out_;
  Output output_;
  const OutputCheck& outputs_;
  ScenarioRunner* checks_;
  bool line_start_ = true;       // the text shown so far ends a line
  bool goal_ = false;            // the checks have something to reach
  std::string partial_line_;     // the serial line the terminal cursor sits on, as printed
  std::string quit_;             // why the user ended the run, once they have
  mutable std::string problem_;  // the first failed output under a debugger
  std::chrono::steady_clock::time_point last_draw_;
};

// The keys name rows of the board's command table (sim/run/commands.hpp).
void Runner::handle_key(char key) {
  const auto set_volts = [&](double volts) {
    volts = std::clamp(std::round(volts * 100) / 100, 0.0, board::kSupplyVolts);
    char line[48];
    std::snprintf(line, sizeof line, "volts %.17g", volts);  // exact: read back to the same value
    board_command(run_, line);
  };
  switch (key) {
    case ' ':
    case 'b':
    case 'B':
      if (board_.button_pressed()) break;
      // One input from outside: the press and the release it schedules.
      board_.external([run = &run_] {
        board_command(*run, "press");
        run->board().scheduler().after(kKeyPressLength, [run] { board_command(*run, "release"); });
      });
      break;
    case '+':
    case '=':
      set_volts(board_.pot_volts() + kPotStep);
      break;
    case '-':
    case '_':
      set_volts(board_.pot_volts() - kPotStep);
      break;
    case 'q':
    case 'Q':
      quit_ = "quit";
      break;
    case kCtrlC:
      quit_ = "quit (Ctrl-C)";
      break;
    default:
      if (key >= '0' && key <= '9') set_volts(board::kSupplyVolts * (key - '0') / 10);
      break;
  }
}

std::string Runner::status_line() const {
  char duty[16] = " --";
  if (const auto& period = meters_.last_pwm_period())
    std::snprintf(duty, sizeof duty, "%3u", period->duty_percent());
  // 78 columns until an hour has passed: fits a terminal of 80 without wrapping.
  char line[160];
  std::snprintf(line, sizeof line,
                "[t=%10s] LED %-3s | PWM %s %% | pot %.2f V | b: B1  +/- 0-9: pot  q: quit",
                seconds_text(board_.now(), 3).c_str(), board_.led_on() ? "on" : "off", duty,
                board_.pot_volts());
  std::string text = line;
  const unsigned width = KeyboardMode::width();
  if (width > 1 && text.size() >= width) text.resize(width - 1);
  return text;
}

// The serial bytes with the scenario's progress lines where they came, each on a line of its own.
std::string Runner::with_progress(const std::string& bytes) {
  if (!checks_) return bytes;
  const std::uint64_t first = meters_.serial_bytes() - bytes.size();
  std::string merged;
  std::size_t at = 0;
  for (const ScenarioRunner::Progress& progress : checks_->take_progress()) {
    const std::size_t upto =
        std::clamp<std::size_t>(std::size_t(progress.serial_bytes - first), at, bytes.size());
    merged.append(bytes, at, upto - at);
    at = upto;
    const char last = merged.empty() ? char(line_start_ ? '\n' : 'x') : merged.back();
    merged += (last == '\n' ? "" : "\n") + progress.line + "\n";
  }
  merged.append(bytes, at, std::string::npos);
  if (!merged.empty()) line_start_ = merged.back() == '\n';
  return merged;
}

// Serial bytes since the last call. Headless they go out raw; on the terminal they are printed
// above the status line: clear it, step up to the unfinished serial line, reprint it with the
// new text, and come back down.
void Runner::show_serial() {
  const std::string bytes = with_progress(meters_.take_serial());
  if (bytes.empty()) return;
  if (!interactive_) {
    output_.put(bytes);
    if (!options_.fast) output_.flush();
    return;
  }
  std::string text = "\r\x1b[K\x1b[A\r" + partial_line_;
  for (const char byte : bytes) {
    const std::string shown = printable(static_cast<std::uint8_t>(byte));
    text += shown;
    partial_line_ = shown == "\n" ? "" : partial_line_ + shown;
  }
  text += "\x1b[K\n";
  output_.put(text);
  draw_status(true);
}

void Runner::draw_status(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  output_.put("\r\x1b[K" + status_line());
  output_.flush();
}

void Runner::pace() {
  std::this_thread::sleep_for(run_.pacer().wait(board_.now()));
}

void Runner::print_summary(const std::string& why) {
  const Meters& meters = meters_;
  if (interactive_ || meters.last_serial_byte() != '\n') output_.put("\n");
  char line[256];
  std::snprintf(line, sizeof line,
                "nivara-sim: stopped at %s (%llu cycles): ", seconds_text(board_.now(), 6).c_str(),
                static_cast<unsigned long long>(board_.cycles()));
  output_.put(line + why + "\n");
  const auto toggles = static_cast<unsigned long long>(meters.ld4_toggles());
  std::snprintf(line, sizeof line, "LED LD4 (PA5): %llu toggle%s, now %s\n", toggles,
                toggles == 1 ? "" : "s", board_.led_on() ? "on" : "off");
  output_.put(line);
  if (const auto& period = meters.last_pwm_period(); !period) {
    output_.put("PWM (PA8): no periods\n");
  } else {
    std::snprintf(line, sizeof line,
                  "PWM (PA8): duty %u %% (period %.3f ms), %u..%u %% over %llu periods\n",
                  period->duty_percent(), double(period->length) / 1e9, meters.duty_low(),
                  meters.duty_high(), static_cast<unsigned long long>(meters.pwm_periods()));
    output_.put(line);
  }
  std::snprintf(line, sizeof line, "serial (PA2): %llu bytes\n",
                static_cast<unsigned long long>(meters.serial_bytes()));
  output_.put(line);
  if (const std::string knobs = knobs_text(options_.seed, options_.knobs); !knobs.empty()) {
    output_.put("seed and knobs: " + knobs + "\n");
  }
  if (const HardFaultEntries& faults = board_.hardfaults(); faults.count != 0) {
    std::snprintf(line, sizeof line, "HardFault: taken %llu time%s, first at %s: ",
                  static_cast<unsigned long long>(faults.count), faults.count == 1 ? "" : "s",
                  seconds_text(faults.first_time, 6).c_str());
    output_.put(line + faults.first_cause + "\n");
  }
  if (const ChipResets& resets = board_.chip_resets(); resets.count != 0) {
    std::snprintf(line, sizeof line, "system reset: %llu time%s, last at %s by %s\n",
                  static_cast<unsigned long long>(resets.count), resets.count == 1 ? "" : "s",
                  seconds_text(resets.last_time, 6).c_str(), reset_cause_name(resets.last_cause));
    output_.put(line);
  }
  output_.flush();
}

std::string Runner::output_problem() const {
  if (output_.error() != 0)
    return std::string("stdout: write error (") + std::strerror(output_.error()) + ")";
  return outputs_ ? outputs_() : "";
}

std::string Runner::limit_words() const {
  return options_.cycles ? "cycle limit reached" : "time limit reached";
}

void Runner::start_run() {
  const Picos start = board_.now();
  run_.pacer().restart(start, options_.fast ? 0 : 1);
  std::optional<Picos> end = options_.duration;
  // A run with something to reach goes on until it is reached (or its time-out).
  goal_ = checks_ && checks_->has_goal();
  if (!end && !options_.cycles && !interactive_ && !goal_) end = kHeadlessDuration;
  if (end) *end += start;
  run_.start_slices(RunLimit{.end = end, .cycles = options_.cycles});
  run_.schedule(options_.inputs);
}

// Runs the next slice into `reason`, or says why there is none: the limit has been reached.
std::optional<Ending> Runner::run_next_slice(StopReason& reason) {
  if (run_.limit_reached()) return Ending{limit_words(), kExitOk};
  reason = run_.run_slice();
  return std::nullopt;
}

// How the run ends if the slice stopped short: the checks decided, or the core stopped.
std::optional<Ending> Runner::ending_of_slice(const StopReason& reason) const {
  if (reason.kind == StopKind::kRequested && checks_) {
    switch (checks_->outcome()) {
      case RunOutcome::kPassed:
        return Ending{goal_ ? "all checks passed" : "checks passed", kExitOk};
      case RunOutcome::kFailed:
        return Ending{"check failed", kExitCheckFailed};
      case RunOutcome::kTimedOut:
      case RunOutcome::kRunning:
        return Ending{"timeout", options_.timeout_exit_code};
    }
  }
  if (reason.kind == StopKind::kTimeLimit || reason.kind == StopKind::kCycleLimit) {
    return std::nullopt;
  }
  Ending ending{reason.describe(), kExitOk};
  if (reason.kind == StopKind::kBreakpoint) {
    ending.halted = true;
    char r0[32];
    std::snprintf(r0, sizeof r0, " (r0 = 0x%08x)", board_.reg(0));
    ending.why += r0;
  }
  if (reason.kind == StopKind::kLockup || reason.kind == StopKind::kClockStopped) {
    ending.status = kExitFault;
  }
  return ending;
}

// Between slices: a failed output, the keys pressed meanwhile, a signal.
std::optional<Ending> Runner::ending_from_outside(std::optional<KeyboardMode>& keyboard) {
  if (std::string problem = output_problem(); !problem.empty()) {
    return Ending{std::move(problem), kExitOk};
  }
  if (keyboard) {
    while (const auto key = keyboard->read_key()) handle_key(*key);
    if (take_resumed()) draw_status(true);
    if (!quit_.empty()) return Ending{quit_, kExitOk};
    draw_status(false);
  }
  if (stop_requested()) return Ending{"interrupted", kExitSignal};
  return std::nullopt;
}

Ending Runner::run_until_stopped(std::optional<KeyboardMode>& keyboard) {
  for (;;) {
    StopReason reason;
    if (auto ending = run_next_slice(reason)) return *ending;
    show_serial();
    if (auto ending = ending_of_slice(reason)) return *ending;
    if (auto ending = ending_from_outside(keyboard)) return *ending;
    pace();
  }
}

// A run that ends with its checks still waiting has not passed them.
void Runner::settle_checks(Ending& ending) {
  if (!checks_ || checks_->outcome() != RunOutcome::kRunning) return;
  checks_->end_of_run((ending.halted ? "still waiting when the firmware halted: " : "") +
                      ending.why + " at " + seconds_text(board_.now(), 6));
  if (checks_->outcome() != RunOutcome::kTimedOut || ending.status != kExitOk) return;
  // Nothing timed out when the firmware halts itself: its own status, not the time-out's.
  ending.status = ending.halted ? kExitHaltedWaiting : options_.timeout_exit_code;
  ending.why += " before the checks passed";
}

int Runner::run() {
  start_run();
  std::optional<KeyboardMode> keyboard;
  if (interactive_) {
    keyboard.emplace();
    // The boot line, then the line the serial text starts on, then the status line.
    output_.put(boot_line(options_) + "\n\n");
    draw_status(true);
  }
  Ending ending = run_until_stopped(keyboard);
  settle_checks(ending);
  if (interactive_) draw_status(true);
  keyboard.reset();
  print_summary(ending.why);  // lost if stdout is what failed
  // A failed output outranks how the run ended: what was asked for was not delivered.
  if (const std::string problem = output_problem(); !problem.empty()) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(problem).c_str());
    return kExitBadInput;
  }
  return ending.status;
}

StopReason Runner::run_slice() {
  const StopReason reason = run_.run_slice();
  show_serial();
  pace();
  return reason;
}

void Runner::resuming() {
  run_.pacer().restart(board_.now(), run_.pacer().factor());
}

bool Runner::finished() const {
  return run_.limit_reached();
}

bool Runner::interrupted() const {
  if (problem_.empty()) problem_ = output_problem();
  return stop_requested() || !problem_.empty();
}

std::optional<std::string> Runner::monitor(const std::string& command) {
  return board_command(run_, command);
}

std::string Runner::monitor_help() const {
  return board_commands_help("monitor ");
}

int Runner::debug(GdbServer& server) {
  std::optional<Picos> end;
  if (options_.duration) end = board_.now() + *options_.duration;
  run_.start_slices(RunLimit{.end = end, .cycles = options_.cycles}, true);
  run_.pacer().restart(board_.now(), options_.fast ? 0 : 1);
  run_.schedule(options_.inputs);
  run_.guard().set_stop(true);
  std::fprintf(stderr, "nivara-sim: waiting for GDB on 127.0.0.1:%u\n", server.port());
  server.serve(*this, &run_.kernel());
  show_serial();
  if (!problem_.empty()) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(problem_).c_str());
    return kExitBadInput;
  }
  if (stop_requested()) {
    std::fprintf(stderr, "nivara-sim: interrupted at %s\n", seconds_text(board_.now(), 6).c_str());
    return kExitSignal;
  }
  print_summary(finished() ? limit_words() : "the debugger ended the run");
  return kExitOk;
}

}  // namespace

std::unique_ptr<GdbServer> listen_for_debugger(Board& board, const Options& options) {
  auto server = std::make_unique<GdbServer>(board);
  try {
    server->listen(*options.gdb_port);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  return server;
}

int serve_debugger(Run& run, GdbServer& server, const Options& options,
                   const OutputCheck& outputs) {
  Runner runner(run, options, false, stdout, outputs, nullptr);
  return runner.debug(server);
}

int run_session(Run& run, const Options& options, bool interactive, std::FILE* out,
                const OutputCheck& outputs, ScenarioRunner* checks) {
  Runner runner(run, options, interactive, out, outputs, checks);
  return runner.run();
}

}  // namespace sim::app
