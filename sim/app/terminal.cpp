#include "sim/app/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "sim/io/trace_file.hpp"
#include "sim/run/exit_status.hpp"

namespace sim::app {
namespace {

// Shared with the signal handlers, hence plain globals.
volatile std::sig_atomic_t g_stop_requests = 0;
volatile std::sig_atomic_t g_resumed = 0;
volatile std::sig_atomic_t g_keyboard_active = 0;
volatile std::sig_atomic_t g_loading = 0;
bool g_saved_valid = false;
termios g_saved{};  // the settings found at start, put back on every way out and on a stop
termios g_raw{};    // the run's own settings, put back when the run continues

bool in_foreground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void restore_terminal() {
  if (!g_saved_valid) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);  // async-signal-safe
}

// The run looks at the request between slices of a few milliseconds and ends with its traces
// complete, so a second signal only repeats the request. A third one means the process is stuck
// (say, writing to a pipe nobody reads): it ends at once, and the unfinished traces are removed
// rather than left cut mid-line.
constexpr int kSignalsBeforeExit = 3;

extern "C" void on_stop_signal(int) {
  if (g_loading) {
    // Nothing is written yet: a load (a large scenario) ends at once.
    static const char kMessage[] = "nivara-sim: interrupted while loading the inputs\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(kExitSignal);
  }
  g_stop_requests = g_stop_requests + 1;
  if (g_stop_requests < kSignalsBeforeExit) return;
  restore_terminal();
  TraceFile::discard_all_from_signal();
  static const char kMessage[] = "\nnivara-sim: interrupted three times, traces discarded\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(kExitSignal);
}

// Ctrl-Z: the shell gets its terminal back as it gave it, then the process stops as it would have
// without this handler. Execution returns here after SIGCONT.
extern "C" void on_suspend(int) {
  if (g_keyboard_active) {
    restore_terminal();
    static const char kNewline[] = "\r\n";  // leaves the status line standing above the prompt
    [[maybe_unused]] const auto written = write(STDOUT_FILENO, kNewline, sizeof kNewline - 1);
  }
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Continued: the SIGCONT handler has already put the keys back.
  struct sigaction action {};
  action.sa_handler = on_suspend;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

// `fg` (or any SIGCONT): raw keys again, but only in the foreground; a background process that
// touches the terminal settings would be stopped again at once.
extern "C" void on_continue(int) {
  if (g_keyboard_active && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &g_raw);
  g_resumed = 1;
}

}  // namespace

bool interactive_terminal() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;  // stdio is not cut short; waits that must notice use poll()
  sigemptyset(&action.sa_mask);
  // Ctrl-\ (SIGQUIT) would otherwise dump core with the terminal left raw and the traces cut.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  // A reader that went away and a file size limit become write errors with a reason, reported
  // as such, instead of killing the process with its traces unfinished.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void set_loading(bool loading) {
  g_loading = loading ? 1 : 0;
}

bool stop_requested() {
  return g_stop_requests > 0;
}

bool take_resumed() {
  if (!g_resumed) return false;
  g_resumed = 0;
  return true;
}

KeyboardMode::KeyboardMode() {
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_saved_valid = true;
  static const bool kRegistered = std::atexit(restore_terminal) == 0;
  (void)kRegistered;
  g_raw = g_saved;
  g_raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  // Ctrl-C arrives as a key (kCtrlC) rather than as SIGINT to the whole process group, so that a
  // parent such as make does not take it for a failure. ISIG stays for Ctrl-Z and Ctrl-\.
  g_raw.c_cc[VINTR] = _POSIX_VDISABLE;
  g_raw.c_cc[VMIN] = 0;
  g_raw.c_cc[VTIME] = 0;  // reads return at once, with or without a key
  tcsetattr(STDIN_FILENO, TCSANOW, &g_raw);

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_suspend;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = on_continue;
  sigaction(SIGCONT, &action, nullptr);
  g_keyboard_active = 1;
}

KeyboardMode::~KeyboardMode() {
  g_keyboard_active = 0;
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
  restore_terminal();
  g_saved_valid = false;
}

std::optional<char> KeyboardMode::read_key() {
  // poll first: should the settings ever be cooked (a stop the handlers did not see), a read
  // would wait for a whole line.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) != 1 || !(input.revents & POLLIN)) return std::nullopt;
  char key;
  if (read(STDIN_FILENO, &key, 1) == 1) return key;
  return std::nullopt;
}

unsigned KeyboardMode::width() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace sim::app
