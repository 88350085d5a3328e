// Guards the interactive run on a terminal: the status line, the keys (B1, potentiometer, quit)
// reaching the board and the trace, and the terminal settings put back afterwards; under an
// interactive bash on a pseudo-terminal of 80 columns, Ctrl-Z and `fg`, and Ctrl-C under make.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "support/command.hpp"

namespace {

using nivara_test::kCodeAddress;

// An interactive bash (job control on, no line editing, prompt "$ ") on a pseudo-terminal of the
// given width: what a user's terminal does to the run, keys typed as bytes.
class ShellOnPty {
 public:
  explicit ShellOnPty(unsigned short columns) {
    winsize size{24, columns, 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("PS1", "$ ", 1);
      execl("/bin/bash", "bash", "--norc", "--noprofile", "--noediting", "-i", nullptr);
      _exit(127);
    }
  }
  ~ShellOnPty() {
    if (pid_ <= 0) return;
    type("exit\n");
    wait_for("\x04never", 2);  // reads until bash has gone
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(fd_);
  }
  bool started() const { return pid_ > 0; }
  void type(std::string_view keys) {
    [[maybe_unused]] const auto written = write(fd_, keys.data(), keys.size());
  }
  // Reads the terminal until `text` appears after what earlier waits consumed; false on timeout.
  bool wait_for(std::string_view text, int seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (const auto at = out_.find(text, seen_); at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd input{fd_, POLLIN, 0};
      if (poll(&input, 1, int(left.count())) != 1) return false;
      char buffer[4096];
      const auto got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return false;
      out_.append(buffer, std::size_t(got));
    }
  }
  // The terminal's settings as the program in the foreground left them.
  bool cooked() const {
    termios settings{};
    tcgetattr(fd_, &settings);
    return (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
  }
  const std::string& output() const { return out_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
  std::size_t seen_ = 0;
};

// Every status line drawn ("\r\e[K[t=..."), as the terminal shows it.
std::vector<std::string> status_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; (at = out.find("\x1b[K[t=", at)) != std::string::npos;) {
    at += 3;
    const auto end = out.find_first_of("\x1b\r\n", at);
    lines.push_back(out.substr(at, end - at));
  }
  return lines;
}

std::string loop_image() {
  return nivara_test::write_thumb_image(nivara_test::temp_path("image.elf"),
                                        {0x20009000, kCodeAddress | 1}, {0xE7FE});
}

TEST(CliTerminal, EightyColumnsAndCtrlZThenFgGiveTheKeysBack) {
  ShellOnPty shell(80);
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.wait_for("$ "));
  shell.type(nivara_test::sim_command(loop_image()) + "\n");
  ASSERT_TRUE(shell.wait_for("q: quit")) << shell.output();
  EXPECT_FALSE(shell.cooked());

  // Ctrl-Z: the shell takes over with the settings it had, the status line stays above it.
  shell.type("\x1a");
  ASSERT_TRUE(shell.wait_for("Stopped")) << shell.output();
  ASSERT_TRUE(shell.wait_for("$ ")) << shell.output();
  EXPECT_TRUE(shell.cooked());

  // fg: raw keys again, so a single 'q' without Enter ends the run.
  shell.type("fg\n");
  ASSERT_TRUE(shell.wait_for("q: quit")) << shell.output();
  shell.type("q");
  ASSERT_TRUE(shell.wait_for("): quit\r\n", 5)) << shell.output();
  shell.type("echo status=$?\n");
  EXPECT_TRUE(shell.wait_for("status=0")) << shell.output();

  const auto lines = status_lines(shell.output());
  ASSERT_GE(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), 80u) << line;
    EXPECT_TRUE(line.ends_with("q: quit")) << line;
  }
}

// Ctrl-C is a key of the run: under make it ends the run as `q` does, with no error from make.
TEST(CliTerminal, CtrlCEndsTheRunUnderMakeWithoutAnError) {
  if (!nivara_test::have_program("make")) GTEST_SKIP() << "make is not installed";
  const std::string makefile = nivara_test::temp_path("Makefile");
  nivara_test::write_file(makefile, "run:\n\t@" + nivara_test::sim_command(loop_image()) + "\n");
  ShellOnPty shell(80);
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.wait_for("$ "));
  shell.type("make -f " + makefile + " run\n");
  ASSERT_TRUE(shell.wait_for("q: quit")) << shell.output();
  shell.type("\x03");
  ASSERT_TRUE(shell.wait_for("): quit (Ctrl-C)\r\n", 5)) << shell.output();
  shell.type("echo status=$?\n");
  EXPECT_TRUE(shell.wait_for("status=0")) << shell.output();
  EXPECT_EQ(shell.output().find("make: ***"), std::string::npos) << shell.output();
  EXPECT_TRUE(shell.cooked());
}

// Ctrl-\ stays a signal (ISIG is kept for it): the run ends as after any signal, with the
// terminal's settings put back rather than left raw by a core dump.
TEST(CliTerminal, CtrlBackslashEndsTheRunWithTheTerminalRestored) {
  ShellOnPty shell(80);
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.wait_for("$ "));
  shell.type(nivara_test::sim_command(loop_image()) + "\n");
  ASSERT_TRUE(shell.wait_for("q: quit")) << shell.output();
  shell.type("\x1c");
  ASSERT_TRUE(shell.wait_for(": interrupted", 5)) << shell.output();
  shell.type("echo status=$?\n");
  EXPECT_TRUE(shell.wait_for("status=130")) << shell.output();
  EXPECT_TRUE(shell.cooked());
}

TEST(CliTerminal, KeysDriveTheBoardAndTheTerminalIsRestored) {
  if (!nivara_test::have_program("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("image.elf"), {0x20009000, kCodeAddress | 1}, {0xE7FE});
  const std::string vcd = nivara_test::temp_path("trace.vcd");
  // Under a pseudo-terminal: settings before, the run with keys typed, settings after.
  const std::string inner = "stty -g; stty cols 120; " +
                            nivara_test::sim_command(image + " --fast --vcd " + vcd) +
                            "; echo \"exit $?\"; stty -g";
  const auto result = nivara_test::run_command(
      "(sleep 0.5; printf ' '; sleep 0.3; printf 3; sleep 0.3; printf '++'; sleep 0.3; printf q; "
      "sleep 0.5) | timeout 30 script -q -e -c '" +
      inner + "' /dev/null");
  const std::string& out = result.out;
  const auto has = [&](const std::string& part) { return out.find(part) != std::string::npos; };
  // The potentiometer starts at mid-scale.
  EXPECT_TRUE(has("] LED off | PWM  -- % | pot 1.65 V |")) << out;
  EXPECT_TRUE(has("| pot 0.99 V |")) << out;
  EXPECT_TRUE(has("| pot 1.19 V |")) << out;
  EXPECT_TRUE(has("): quit\r\n")) << out;
  EXPECT_TRUE(has("exit 0\r\n")) << out;

  // `stty -g` printed the same settings before and after the run.
  const auto first_line = out.substr(0, out.find('\r'));
  const auto last_newline = out.rfind("\r\n", out.size() - 3);
  const auto last_line =
      out.substr(last_newline + 2, out.find('\r', last_newline + 2) - last_newline - 2);
  EXPECT_FALSE(first_line.empty());
  EXPECT_EQ(first_line, last_line) << out;

  // The key press reached PC13 ('%') and was released 80 ms later; the potentiometer PA1 ('&').
  const std::string trace = nivara_test::read_file(vcd);
  EXPECT_NE(trace.find("\n0%\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\n1%\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\nr0.99 &\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\nr1.19 &\n"), std::string::npos) << trace;
}

}  // namespace
