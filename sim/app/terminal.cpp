#include "sim/app/terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "sim/io/trace_file.hpp"

namespace sim::app {
namespace {

// Shared with the signal handler, hence plain globals.
volatile std::sig_atomic_t g_stop_requests = 0;
bool g_saved_valid = false;
termios g_saved{};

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
  g_stop_requests = g_stop_requests + 1;
  if (g_stop_requests < kSignalsBeforeExit) return;
  restore_terminal();
  TraceFile::discard_all_from_signal();
  static const char kMessage[] = "\nnivara-sim: interrupted three times, traces discarded\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(130);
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
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader that went away and a file size limit become write errors with a reason, reported
  // as such, instead of killing the process with its traces unfinished.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool stop_requested() {
  return g_stop_requests > 0;
}

KeyboardMode::KeyboardMode() {
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_saved_valid = true;
  static const bool registered = std::atexit(restore_terminal) == 0;
  (void)registered;
  termios raw = g_saved;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // ISIG stays: Ctrl-C still stops the run
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;  // reads return at once, with or without a key
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

KeyboardMode::~KeyboardMode() {
  restore_terminal();
  g_saved_valid = false;
}

std::optional<char> KeyboardMode::read_key() {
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
