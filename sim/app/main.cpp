// nivara-sim: boots an image on the simulated board. Every error is one printable line on stderr;
// the exit statuses are those of exit_status.hpp.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "sim/app/exit_status.hpp"
#include "sim/app/options.hpp"
#include "sim/app/session.hpp"
#include "sim/app/terminal.hpp"
#include "sim/board/board.hpp"
#include "sim/elf/elf.hpp"
#include "sim/io/input_file.hpp"
#include "sim/io/text.hpp"
#include "sim/io/trace_file.hpp"
#include "sim/trace/vcd.hpp"

namespace {

using namespace sim;

int fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", one_line(line).c_str());
  return app::kExitBadInput;
}

// A closed standard descriptor would be handed to the next file opened (a trace would then
// receive the summary): each gets /dev/null. Returns false if stdout was the closed one.
bool standard_descriptors_open() {
  bool stdout_open = true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_open = false;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return stdout_open;
}

// A trace may not replace a file the run reads.
void check_not_an_input(const std::string& trace, const app::Options& options) {
  std::vector<std::string> inputs = options.scenarios;
  inputs.push_back(options.image);
  for (const std::string& input : inputs) {
    if (same_file(trace, input)) {
      throw FileError(trace + ": is an input of this run (" + input + "); not overwritten");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool stdout_open = standard_descriptors_open();
  const bool interactive = app::interactive_terminal();
  app::Options options;
  ElfImage image;
  std::unique_ptr<Board> board;
  std::unique_ptr<GdbServer> debugger;
  std::optional<TraceFile> vcd_file;
  // Everything that can be refused is refused before the first byte of a trace is written.
  try {
    options = app::parse_options(argc, argv);
    if (!stdout_open) {
      return fail("nivara-sim: stdout is closed (" + std::string(std::strerror(EBADF)) + ")");
    }
    if (options.help) {
      std::fputs(app::kUsage, stdout);
      return std::fflush(stdout) == 0 ? app::kExitOk : app::kExitBadInput;
    }
    for (const std::string& scenario : options.scenarios) {
      const auto inputs = load_scenario(scenario);
      options.inputs.insert(options.inputs.end(), inputs.begin(), inputs.end());
    }
    sort_inputs(options.inputs);
    image = load_elf_file(options.image);
    board = std::make_unique<Board>();
    board->diagnostics().set_echo(!interactive);
    board->load(image);
    board->reset();
    if (options.gdb_port) debugger = app::listen_for_debugger(*board, options);
    if (!options.vcd.empty()) {
      check_not_an_input(options.vcd, options);
      vcd_file.emplace(options.vcd);
    }
  } catch (const app::UsageError& e) {
    return fail(std::string("nivara-sim: ") + e.what());
  } catch (const InputError& e) {
    return fail(e.what());
  } catch (const LoadError& e) {
    return fail(e.what());
  } catch (const FileError& e) {
    return fail(std::string("nivara-sim: ") + e.what());
  }

  try {
    app::install_stop_signals();
    if (options.web_port) return app::serve_web_page(image, options);
    std::unique_ptr<VcdWriter> vcd;
    if (vcd_file) vcd = trace_board(*board, vcd_file->stream());
    const app::OutputCheck outputs = [&]() -> std::string {
      return vcd_file ? vcd_file->error() : "";
    };
    int status = debugger ? app::serve_debugger(*board, *debugger, options, outputs)
                          : app::run_session(*board, options, interactive, stdout, outputs);
    if (vcd) vcd->finish(board->now());
    if (interactive) {
      for (const std::string& message : board->diagnostics().messages()) {
        std::fprintf(stderr, "nivara-sim: %s\n", message.c_str());
      }
    }
    if (vcd_file && !vcd_file->commit() && status != app::kExitBadInput) {
      status = fail("nivara-sim: " + vcd_file->error());
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(e.what()).c_str());
    return app::kExitFault;
  }
}
