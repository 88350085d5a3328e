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
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "sim/app/exit_status.hpp"
#include "sim/app/options.hpp"
#include "sim/app/session.hpp"
#include "sim/app/terminal.hpp"
#include "sim/board/board.hpp"
#include "sim/board/knobs.hpp"
#include "sim/campaign/command.hpp"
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

// What a run is made of. Everything that can be refused is refused while this is filled in,
// before the first byte of a trace is written.
struct Run {
  app::Options options;
  ElfImage image;
  std::unique_ptr<Board> board;
  std::unique_ptr<GdbServer> debugger;
  std::optional<TraceFile> vcd_file, gtkw_file, serial_file, junit_file, png_file;
  std::optional<Scenario> scenario;
};

// The scenario files: at most one YAML scenario, the others' inputs join the command line's.
void load_scenarios(Run& run) {
  app::Options& options = run.options;
  for (const std::string& path : options.scenarios) {
    if (is_yaml_scenario_path(path)) {
      if (run.scenario) throw app::UsageError("one YAML scenario per run, got '" + path + "' too");
      run.scenario = load_yaml_scenario(path);
      continue;
    }
    const auto inputs = load_scenario(path);
    options.inputs.insert(options.inputs.end(), inputs.begin(), inputs.end());
  }
  sort_inputs(options.inputs);
}

void load_board(Run& run, bool interactive) {
  const app::Options& options = run.options;
  run.image = load_elf_file(options.image);
  run.board = std::make_unique<Board>();
  run.board->diagnostics().set_echo(!interactive);
  run.board->set_fast_forward(options.fast_forward);
  run.board->load(run.image);
  try {
    apply_knobs(*run.board, options.seed, options.knobs);
  } catch (const std::invalid_argument& e) {
    throw app::UsageError(std::string("--") + e.what());
  }
  run.board->reset();
  run.board->set_pot_volts(options.pot_volts);
  if (options.gdb_port) run.debugger = app::listen_for_debugger(*run.board, options);
}

void open_outputs(Run& run) {
  const app::Options& options = run.options;
  if (!options.vcd.empty()) {
    run.vcd_file.emplace(options.vcd);
    run.gtkw_file.emplace(app::gtkw_path(options.vcd));
  }
  if (!options.serial_file.empty()) run.serial_file.emplace(options.serial_file);
  if (!options.junit_file.empty()) run.junit_file.emplace(options.junit_file);
  if (!options.png_file.empty()) run.png_file.emplace(options.png_file);
}

// Fills in `run`; returns the exit status if the program ends here (--help, a refusal).
std::optional<int> prepare(Run& run, int argc, char** argv, bool stdout_open, bool interactive) {
  try {
    run.options = app::parse_options(argc, argv);
    if (!stdout_open) {
      return fail("nivara-sim: stdout is closed (" + std::string(std::strerror(EBADF)) + ")");
    }
    if (run.options.help) {
      if (std::fputs(app::kUsage, stdout) >= 0 && std::fflush(stdout) == 0) return app::kExitOk;
      return fail(std::string("nivara-sim: stdout: write error (") + std::strerror(errno) + ")");
    }
    app::set_loading(true);
    load_scenarios(run);
    load_board(run, interactive);
    app::set_loading(false);
    open_outputs(run);
  } catch (const app::UsageError& e) {
    return fail(std::string("nivara-sim: ") + e.what());
  } catch (const InputError& e) {
    return fail(e.what());
  } catch (const LoadError& e) {
    return fail(e.what());
  } catch (const FileError& e) {
    return fail(std::string("nivara-sim: ") + e.what());
  } catch (const std::bad_alloc&) {
    return fail("nivara-sim: out of memory while loading the inputs");
  }
  return std::nullopt;
}

// The checks of a free run (none under a debugger), started with their time-out.
std::unique_ptr<ScenarioRunner> start_checks(Run& run) {
  const app::Options& options = run.options;
  const bool checking = run.scenario || !options.expect_texts.empty() ||
                        !options.fail_texts.empty() || options.timeout || run.junit_file;
  if (!checking || run.debugger) return nullptr;
  auto checks = std::make_unique<ScenarioRunner>(
      *run.board, run.scenario, TextChecks{options.expect_texts, options.fail_texts});
  checks->start();
  if (options.timeout) {
    if (*options.timeout != 0) checks->schedule_timeout(run.board->now() + *options.timeout);
  } else if (checks->has_goal() && !options.duration && !options.cycles) {
    checks->schedule_timeout(run.board->now() + kDefaultTimeout);
  }
  return checks;
}

// The outputs written once the run has ended: the GTKWave save file, the picture, the report.
void write_after_run(Run& run, Timeline* timeline, const ScenarioRunner* checks) {
  if (run.gtkw_file) {
    write_gtkw(run.gtkw_file->stream(), absolute_path(run.options.vcd),
               absolute_path(run.gtkw_file->target()));
  }
  if (timeline) {
    timeline->finish(run.board->now());
    const std::string name = run.scenario && !run.scenario->name.empty()
                                 ? run.scenario->name
                                 : std::filesystem::path(run.options.image).filename().string();
    write_timeline_png(*timeline, name, run.png_file->stream());
  }
  if (run.junit_file) {
    write_junit(run.junit_file->stream(), checks->scenario_name(), checks->results(),
                run.board->now());
  }
}

// Puts each output in its place; one that cannot be turns the status into a bad-input one.
int commit_outputs(Run& run, int status) {
  for (auto* file :
       {&run.vcd_file, &run.gtkw_file, &run.serial_file, &run.junit_file, &run.png_file}) {
    if (*file && !(*file)->commit() && status != app::kExitBadInput) {
      status = fail("nivara-sim: " + (*file)->error());
    }
  }
  return status;
}

int run_board(Run& run, bool interactive) {
  const app::Options& options = run.options;
  Board& board = *run.board;
  if (options.web_port) return app::serve_web_page(run.image, options);
  std::unique_ptr<VcdWriter> vcd;
  if (run.vcd_file) vcd = trace_board(board, run.vcd_file->stream());
  if (run.serial_file) {
    board.on_serial_byte(
        [out = &run.serial_file->stream()](const SerialByte& byte) { out->put(char(byte.value)); });
  }
  std::unique_ptr<Timeline> timeline;
  if (run.png_file) timeline = std::make_unique<Timeline>(board, options.png_window);
  const std::unique_ptr<ScenarioRunner> checks = start_checks(run);
  const app::OutputCheck outputs = [&]() -> std::string {
    for (const auto* file : {&run.vcd_file, &run.serial_file}) {
      if (*file && !(*file)->error().empty()) return (*file)->error();
    }
    return "";
  };
  const int status =
      run.debugger ? app::serve_debugger(board, *run.debugger, options, outputs)
                   : app::run_session(board, options, interactive, stdout, outputs, checks.get());
  if (vcd) vcd->finish(board.now());
  if (checks &&
      (checks->outcome() == RunOutcome::kFailed || checks->outcome() == RunOutcome::kTimedOut)) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(checks->outcome_line()).c_str());
  }
  write_after_run(run, timeline.get(), checks.get());
  if (interactive) {
    for (const std::string& message : board.diagnostics().messages()) {
      std::fprintf(stderr, "nivara-sim: %s\n", message.c_str());
    }
  }
  return commit_outputs(run, status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "campaign") {
    return campaign::campaign_command(argc - 1, argv + 1, argv[0]);
  }
  const bool stdout_open = standard_descriptors_open();
  // From the start: a signal while the inputs load still ends the run with its traces complete.
  app::install_stop_signals();
  const bool interactive = app::interactive_terminal();
  Run run;
  if (const std::optional<int> status = prepare(run, argc, argv, stdout_open, interactive)) {
    return *status;
  }
  try {
    return run_board(run, interactive);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(e.what()).c_str());
    return app::kExitFault;
  }
}
