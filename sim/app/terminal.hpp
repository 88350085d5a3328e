// The controlling terminal for the interactive run: keys without echo or line buffering, the
// window width, and the saved settings put back on every way out (return, exit, signals) and
// while the process is stopped (Ctrl-Z); `fg` brings the keys back.
#pragma once

#include <optional>

namespace sim::app {

// True when both stdin and stdout are terminals.
bool interactive_terminal();

// Ctrl-C, SIGTERM and SIGHUP ask the run to stop (it ends with its traces complete); a third
// ends the process at once, with the terminal restored and unfinished traces removed. SIGPIPE
// and SIGXFSZ are ignored: they come back as write errors.
void install_stop_signals();
bool stop_requested();
// While the inputs load (before any output exists) a stop signal ends the process at once.
void set_loading(bool loading);
// True once after the process was continued (SIGCONT): the screen wants redrawing.
bool take_resumed();

constexpr char kCtrlC = 0x03;  // read as a key on the run's terminal: ends the run as `q` does

class KeyboardMode {
 public:
  KeyboardMode();  // switches stdin to unbuffered, unechoed reads that never wait
  ~KeyboardMode();
  KeyboardMode(const KeyboardMode&) = delete;
  KeyboardMode& operator=(const KeyboardMode&) = delete;

  std::optional<char> read_key();  // a waiting key, or nothing
  static unsigned width();         // terminal columns (80 if unknown)
};

}  // namespace sim::app
