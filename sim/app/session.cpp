#include "sim/app/session.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "sim/app/terminal.hpp"
#include "sim/debug/gdb_server.hpp"
#include "sim/rtos/kernel_view.hpp"
#include "sim/rtos/stack_guard.hpp"

namespace sim::app {
namespace {

constexpr Pin kLedPin{'A', 5};
constexpr Picos kSlice = picos_from_ms(10);        // simulated time between looks at the world
constexpr std::uint64_t kSliceCycles = 1'000'000;  // the same for --cycles runs
constexpr Picos kKeyPressLength = picos_from_ms(80);
constexpr double kPotStep = 0.1;
constexpr auto kRedrawInterval = std::chrono::milliseconds(40);

std::string seconds_text(Picos time, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f s", decimals, double(time) / double(kPicosPerSecond));
  return text;
}

// Serial text made safe for a terminal: newline and tab pass, other control bytes show as \xNN.
std::string printable(std::uint8_t byte) {
  if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7F))
    return std::string(1, char(byte));
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

class Runner : public DebugHost {
 public:
  // The board keeps no pin history for the run (an hour of serial edges is large); the LED's
  // toggles are counted as they happen instead.
  Runner(Board& board, const Options& options, bool interactive, std::FILE* out)
      : board_(board), options_(options), interactive_(interactive), out_(out) {
    board_.keep_pin_history(false);
    board_.on_pin_change([toggles = led_toggles_](const PinChange& change) {
      if (change.pin == kLedPin) ++*toggles;
    });
  }

  int run();
  int debug();

  // DebugHost: the debugger runs the board in the same slices, paced and printing as a run.
  StopReason run_slice() override;
  void resuming() override;
  bool finished() const override;
  bool interrupted() const override { return stop_requested(); }
  std::optional<std::string> monitor(const std::string& command) override;
  std::string monitor_help() const override;

 private:
  void handle_key(char key);
  void show_serial();
  void draw_status(bool force);
  std::string status_line() const;
  void pace();
  void print_summary(const std::string& why);

  Board& board_;
  const Options& options_;
  bool interactive_;
  std::FILE* out_;
  std::shared_ptr<std::size_t> led_toggles_ = std::make_shared<std::size_t>(0);
  std::size_t serial_shown_ = 0;
  std::string partial_line_;  // the serial line the terminal cursor sits on, as printed
  bool quit_ = false;
  std::optional<Picos> end_;  // simulated time at which the run ends
  Picos sim_start_ = 0;
  std::chrono::steady_clock::time_point wall_start_;
  std::chrono::steady_clock::time_point last_draw_;
};

void apply_input(Board& board, InputKind kind, double value) {
  switch (kind) {
    case InputKind::kPress:
      board.press_button();
      break;
    case InputKind::kRelease:
      board.release_button();
      break;
    case InputKind::kAdc:
      board.set_pot_code(static_cast<std::uint16_t>(value));
      break;
    case InputKind::kVolts:
      board.set_pot_volts(value);
      break;
  }
}

void schedule_inputs(Board& board, const std::vector<TimedInput>& inputs) {
  for (const TimedInput& input : inputs) {
    board.scheduler().at(input.time,
                         [&board, input] { apply_input(board, input.kind, input.value); });
  }
}

void Runner::handle_key(char key) {
  const auto set_volts = [&](double volts) {
    volts = std::clamp(std::round(volts * 100) / 100, 0.0, kMaxVolts);
    apply_input(board_, InputKind::kVolts, volts);
  };
  switch (key) {
    case ' ':
    case 'b':
    case 'B':
      if (board_.button_pressed()) break;
      apply_input(board_, InputKind::kPress, 0);
      board_.scheduler().after(kKeyPressLength,
                               [this] { apply_input(board_, InputKind::kRelease, 0); });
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
      quit_ = true;
      break;
    default:
      if (key >= '0' && key <= '9') set_volts(kMaxVolts * (key - '0') / 10);
      break;
  }
}

std::string Runner::status_line() const {
  const auto& periods = board_.pwm_periods();
  char duty[16] = " --";
  if (!periods.empty()) std::snprintf(duty, sizeof duty, "%3u", periods.back().duty_percent());
  char line[160];
  std::snprintf(line, sizeof line,
                "[t=%10s] LED %-3s | PWM %s %% | pot %.2f V | space/b: B1  +/-: pot  0-9: "
                "tenths  q: quit",
                seconds_text(board_.now(), 3).c_str(), board_.led_on() ? "on" : "off", duty,
                board_.pot_volts());
  std::string text = line;
  const unsigned width = KeyboardMode::width();
  if (width > 1 && text.size() >= width) text.resize(width - 1);
  return text;
}

// Serial bytes since the last call. Headless they go out raw; on the terminal they are printed
// above the status line: clear it, step up to the unfinished serial line, reprint it with the
// new text, and come back down.
void Runner::show_serial() {
  const auto& bytes = board_.serial_bytes();
  if (serial_shown_ == bytes.size()) return;
  if (!interactive_) {
    for (; serial_shown_ < bytes.size(); ++serial_shown_)
      std::fputc(bytes[serial_shown_].value, out_);
    if (!options_.fast) std::fflush(out_);
    return;
  }
  std::string text = "\r\x1b[K\x1b[A\r" + partial_line_;
  for (; serial_shown_ < bytes.size(); ++serial_shown_) {
    const std::string shown = printable(bytes[serial_shown_].value);
    text += shown;
    partial_line_ = shown == "\n" ? "" : partial_line_ + shown;
  }
  text += "\x1b[K\n";
  std::fputs(text.c_str(), out_);
  draw_status(true);
}

void Runner::draw_status(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  std::fputs(("\r\x1b[K" + status_line()).c_str(), out_);
  std::fflush(out_);
}

void Runner::pace() {
  if (options_.fast) return;
  const auto simulated = std::chrono::nanoseconds((board_.now() - sim_start_) / 1000);
  std::this_thread::sleep_until(wall_start_ + simulated);
}

void Runner::print_summary(const std::string& why) {
  const auto& bytes = board_.serial_bytes();
  if (interactive_) {
    std::fputs("\n", out_);
  } else if (!bytes.empty() && bytes.back().value != '\n') {
    std::fputs("\n", out_);
  }
  std::fprintf(out_, "nivara-sim: stopped at %s (%llu cycles): %s\n",
               seconds_text(board_.now(), 6).c_str(),
               static_cast<unsigned long long>(board_.cycles()), why.c_str());
  const std::size_t toggles = *led_toggles_;
  std::fprintf(out_, "LED LD4 (PA5): %zu toggle%s, now %s\n", toggles, toggles == 1 ? "" : "s",
               board_.led_on() ? "on" : "off");
  const auto& periods = board_.pwm_periods();
  if (periods.empty()) {
    std::fprintf(out_, "PWM (PA8): no periods\n");
  } else {
    unsigned low = 100, high = 0;
    for (const PwmPeriod& period : periods) {
      low = std::min(low, period.duty_percent());
      high = std::max(high, period.duty_percent());
    }
    std::fprintf(out_, "PWM (PA8): duty %u %% (period %.3f ms), %u..%u %% over %zu periods\n",
                 periods.back().duty_percent(), double(periods.back().length) / 1e9, low, high,
                 periods.size());
  }
  std::fprintf(out_, "serial (PA2): %zu bytes\n", bytes.size());
  std::fflush(out_);
}

int Runner::run() {
  sim_start_ = board_.now();
  wall_start_ = std::chrono::steady_clock::now();
  std::optional<Picos> end = options_.duration;
  if (!end && !options_.cycles && !interactive_) end = kHeadlessDuration;
  if (end) *end += sim_start_;
  schedule_inputs(board_, options_.inputs);

  std::optional<KeyboardMode> keyboard;
  if (interactive_) {
    keyboard.emplace();
    std::fputs("\n", out_);
    draw_status(true);
  }

  std::string why;
  int status = 0;
  std::uint64_t cycles_run = 0;
  Picos target = sim_start_;
  for (;;) {
    StopReason reason;
    if (options_.cycles) {
      if (cycles_run >= *options_.cycles) {
        why = "cycle limit reached";
        break;
      }
      const std::uint64_t chunk = std::min(*options_.cycles - cycles_run, kSliceCycles);
      reason = board_.run_cycles(chunk);
      if (reason.kind == StopKind::kCycleLimit) cycles_run += chunk;
    } else {
      if (end && target >= *end) {
        why = "time limit reached";
        break;
      }
      const Picos next = end ? std::min(target + kSlice, *end) : target + kSlice;
      if (next > board_.now()) reason = board_.run_for(next - board_.now());
      if (reason.kind == StopKind::kTimeLimit) target = next;
    }
    show_serial();
    if (reason.kind != StopKind::kTimeLimit && reason.kind != StopKind::kCycleLimit) {
      why = reason.describe();
      if (reason.kind == StopKind::kBreakpoint) {
        char r0[32];
        std::snprintf(r0, sizeof r0, " (r0 = 0x%08x)", board_.reg(0));
        why += r0;
      }
      status = reason.kind == StopKind::kLockup ? 1 : 0;
      break;
    }
    if (keyboard) {
      while (const auto key = keyboard->read_key()) handle_key(*key);
      if (quit_) {
        why = "quit";
        break;
      }
      draw_status(false);
    }
    if (stop_requested()) {
      why = "interrupted";
      status = 130;
      break;
    }
    pace();
  }
  if (interactive_) draw_status(true);
  keyboard.reset();
  print_summary(why);
  return status;
}

StopReason Runner::run_slice() {
  StopReason reason;
  if (options_.cycles) {
    const std::uint64_t left =
        *options_.cycles > board_.cycles() ? *options_.cycles - board_.cycles() : 0;
    reason = board_.run_cycles(std::min(left, kSliceCycles));
  } else {
    const Picos next = end_ ? std::min(board_.now() + kSlice, *end_) : board_.now() + kSlice;
    if (next > board_.now()) reason = board_.run_for(next - board_.now());
  }
  show_serial();
  pace();
  return reason;
}

void Runner::resuming() {
  sim_start_ = board_.now();
  wall_start_ = std::chrono::steady_clock::now();
}

bool Runner::finished() const {
  if (options_.cycles) return board_.cycles() >= *options_.cycles;
  return end_ && board_.now() >= *end_;
}

std::optional<std::string> Runner::monitor(const std::string& command) {
  if (command == "press") {
    apply_input(board_, InputKind::kPress, 0);
    return "B1 pressed\n";
  }
  if (command == "release") {
    apply_input(board_, InputKind::kRelease, 0);
    return "B1 released\n";
  }
  if (command.starts_with("volts")) {
    char* end = nullptr;
    const std::string value = command.substr(5);
    const double volts = std::strtod(value.c_str(), &end);
    if (value.empty() || end == value.c_str() || *end != '\0' ||
        !(volts >= 0 && volts <= kMaxVolts))
      return "usage: monitor volts V (0 to 3.3)\n";
    apply_input(board_, InputKind::kVolts, volts);
    char text[48];
    std::snprintf(text, sizeof text, "potentiometer at %.3f V\n", volts);
    return text;
  }
  return std::nullopt;
}

std::string Runner::monitor_help() const {
  return "monitor press           press B1 (held until release)\n"
         "monitor release         release B1\n"
         "monitor volts V         set the potentiometer to V volts\n";
}

int Runner::debug() {
  if (options_.duration) end_ = board_.now() + *options_.duration;
  schedule_inputs(board_, options_.inputs);
  KernelView kernel(board_);
  StackGuard guard(board_, kernel, stderr);
  guard.set_stop(true);
  GdbServer server(board_, *this, &kernel);
  const std::uint16_t port = server.listen(*options_.gdb_port);
  std::fprintf(stderr, "nivara-sim: waiting for GDB on 127.0.0.1:%u\n", port);
  const StopReason last = server.serve();
  show_serial();
  std::string why = "debugger killed the run";
  int status = 0;
  if (finished()) {
    why = options_.cycles ? "cycle limit reached" : "time limit reached";
  } else if (stop_requested()) {
    why = "interrupted";
    status = 130;
  }
  (void)last;
  print_summary(why);
  return status;
}

}  // namespace

int serve_debugger(Board& board, const Options& options) {
  Runner runner(board, options, false, stdout);
  return runner.debug();
}

int run_session(Board& board, const Options& options, bool interactive, std::FILE* out) {
  KernelView kernel(board);
  StackGuard guard(board, kernel, stderr);
  Runner runner(board, options, interactive, out);
  return runner.run();
}

}  // namespace sim::app
