// nivara-sim: boots an image on the simulated board. Every error is one printable line on stderr;
// the exit statuses are those of exit_status.hpp.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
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
#include "sim/picture/png.hpp"
#include "sim/picture/timeline.hpp"
#include "sim/scenario/junit.hpp"
#include "sim/scenario/runner.hpp"
#include "sim/scenario/scenario.hpp"
#include "sim/trace/gtkw.hpp"
#include "sim/trace/vcd.hpp"

namespace {

using namespace sim;

// How long a run with checks may take when no limit or --timeout says, as with Wokwi's CLI.
constexpr Picos kDefaultTimeout = picos_from_s(30);

std::string absolute_path(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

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

// An output may not replace a file the run reads, nor be asked for twice under two options.
void check_outputs(const std::vector<std::string>& outputs, const app::Options& options) {
  std::vector<std::string> inputs = options.scenarios;
  inputs.push_back(options.image);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& output = outputs[i];
    if (output.empty()) continue;
    for (const std::string& input : inputs) {
      if (same_file(output, input)) {
        throw FileError(output + ": is an input of this run (" + input + "); not overwritten");
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      std::error_code ignored;
      if (!outputs[j].empty() && std::filesystem::weakly_canonical(outputs[j], ignored) ==
                                     std::filesystem::weakly_canonical(output, ignored)) {
        throw FileError(output + ": asked for as two outputs of this run");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool stdout_open = standard_descriptors_open();
  // From the start: a signal while the inputs load still ends the run with its traces complete.
  app::install_stop_signals();
  const bool interactive = app::interactive_terminal();
  app::Options options;
  ElfImage image;
  std::unique_ptr<Board> board;
  std::unique_ptr<GdbServer> debugger;
  std::optional<TraceFile> vcd_file, gtkw_file, serial_file, junit_file, png_file;
  std::optional<Scenario> scenario;
  // Everything that can be refused is refused before the first byte of a trace is written.
  try {
    options = app::parse_options(argc, argv);
    if (!stdout_open) {
      return fail("nivara-sim: stdout is closed (" + std::string(std::strerror(EBADF)) + ")");
    }
    if (options.help) {
      if (std::fputs(app::kUsage, stdout) >= 0 && std::fflush(stdout) == 0) return app::kExitOk;
      return fail(std::string("nivara-sim: stdout: write error (") + std::strerror(errno) + ")");
    }
    for (const std::string& path : options.scenarios) {
      if (is_yaml_scenario_path(path)) {
        if (scenario) throw app::UsageError("one YAML scenario per run, got '" + path + "' too");
        scenario = load_yaml_scenario(path);
        continue;
      }
      const auto inputs = load_scenario(path);
      options.inputs.insert(options.inputs.end(), inputs.begin(), inputs.end());
    }
    sort_inputs(options.inputs);
    image = load_elf_file(options.image);
    board = std::make_unique<Board>();
    board->diagnostics().set_echo(!interactive);
    board->set_fast_forward(options.fast_forward);
    board->load(image);
    board->reset();
    board->set_pot_volts(options.pot_volts);
    if (options.gdb_port) debugger = app::listen_for_debugger(*board, options);
    check_outputs({options.vcd, options.vcd.empty() ? "" : app::gtkw_path(options.vcd),
                   options.serial_file, options.junit_file, options.png_file},
                  options);
    if (!options.vcd.empty()) {
      vcd_file.emplace(options.vcd);
      gtkw_file.emplace(app::gtkw_path(options.vcd));
    }
    if (!options.serial_file.empty()) serial_file.emplace(options.serial_file);
    if (!options.junit_file.empty()) junit_file.emplace(options.junit_file);
    if (!options.png_file.empty()) png_file.emplace(options.png_file);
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
    if (options.web_port) return app::serve_web_page(image, options);
    std::unique_ptr<VcdWriter> vcd;
    if (vcd_file) vcd = trace_board(*board, vcd_file->stream());
    if (serial_file) {
      board->on_serial_byte(
          [out = &serial_file->stream()](const SerialByte& byte) { out->put(char(byte.value)); });
    }
    std::unique_ptr<Timeline> timeline;
    if (png_file) timeline = std::make_unique<Timeline>(*board, options.png_window);
    std::unique_ptr<ScenarioRunner> checks;
    const bool checking = scenario || !options.expect_texts.empty() ||
                          !options.fail_texts.empty() || options.timeout || junit_file;
    if (checking && !debugger) {
      checks = std::make_unique<ScenarioRunner>(
          *board, scenario, TextChecks{options.expect_texts, options.fail_texts});
      checks->start();
      if (options.timeout) {
        checks->schedule_timeout(board->now() + *options.timeout);
      } else if (checks->has_goal() && !options.duration && !options.cycles) {
        checks->schedule_timeout(board->now() + kDefaultTimeout);
      }
    }
    const app::OutputCheck outputs = [&]() -> std::string {
      for (const auto* file : {&vcd_file, &serial_file}) {
        if (*file && !(*file)->error().empty()) return (*file)->error();
      }
      return "";
    };
    int status =
        debugger ? app::serve_debugger(*board, *debugger, options, outputs)
                 : app::run_session(*board, options, interactive, stdout, outputs, checks.get());
    if (vcd) vcd->finish(board->now());
    if (checks &&
        (checks->outcome() == RunOutcome::kFailed || checks->outcome() == RunOutcome::kTimedOut)) {
      std::fprintf(stderr, "nivara-sim: %s\n", one_line(checks->outcome_line()).c_str());
    }
    if (gtkw_file) {
      write_gtkw(gtkw_file->stream(), absolute_path(options.vcd),
                 absolute_path(gtkw_file->target()));
    }
    if (timeline) {
      timeline->finish(board->now());
      const std::string name = scenario && !scenario->name.empty()
                                   ? scenario->name
                                   : std::filesystem::path(options.image).filename().string();
      write_timeline_png(*timeline, name, png_file->stream());
    }
    if (junit_file) {
      write_junit(junit_file->stream(), checks->scenario_name(), checks->results(), board->now());
    }
    if (interactive) {
      for (const std::string& message : board->diagnostics().messages()) {
        std::fprintf(stderr, "nivara-sim: %s\n", message.c_str());
      }
    }
    for (auto* file : {&vcd_file, &gtkw_file, &serial_file, &junit_file, &png_file}) {
      if (*file && !(*file)->commit() && status != app::kExitBadInput) {
        status = fail("nivara-sim: " + (*file)->error());
      }
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(e.what()).c_str());
    return app::kExitFault;
  }
}
