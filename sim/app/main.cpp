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
#include "sim/run/exit_status.hpp"
#include "sim/run/run.hpp"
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
  return kExitBadInput;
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

// What one invocation is made of. Everything that can be refused is refused while this is filled
// in, before the first byte of a trace is written.
struct Invocation {
  app::Options options;
  ElfImage image;
  std::unique_ptr<Run> run;
  std::unique_ptr<GdbServer> debugger;
  std::optional<TraceFile> vcd_file, gtkw_file, serial_file, junit_file, png_file;
  std::optional<Scenario> scenario;
};

// The scenario files: at most one YAML scenario, the others' inputs join the command line's.
void load_scenarios(Invocation& job) {
  app::Options& options = job.options;
  for (const std::string& path : options.scenarios) {
    if (is_yaml_scenario_path(path)) {
      if (job.scenario) throw app::UsageError("one YAML scenario per run, got '" + path + "' too");
      job.scenario = load_yaml_scenario(path);
      continue;
    }
    const auto inputs = load_scenario(path);
    options.inputs.insert(options.inputs.end(), inputs.begin(), inputs.end());
  }
  sort_inputs(options.inputs);
}

void load_board(Invocation& job, bool interactive) {
  const app::Options& options = job.options;
  job.image = load_elf_file(options.image);
  try {
    job.run = std::make_unique<Run>(job.image, RunSettings{.fast_forward = options.fast_forward,
                                                           .pot_volts = options.pot_volts,
                                                           .echo_diagnostics = !interactive,
                                                           .seed = options.seed,
                                                           .knobs = options.knobs});
  } catch (const std::invalid_argument& e) {
    throw app::UsageError(std::string("--") + e.what());
  }
  if (options.gdb_port) job.debugger = app::listen_for_debugger(job.run->board(), options);
}

void open_outputs(Invocation& job) {
  const app::Options& options = job.options;
  if (!options.vcd.empty()) {
    job.vcd_file.emplace(options.vcd);
    job.gtkw_file.emplace(app::gtkw_path(options.vcd));
  }
  if (!options.serial_file.empty()) job.serial_file.emplace(options.serial_file);
  if (!options.junit_file.empty()) job.junit_file.emplace(options.junit_file);
  if (!options.png_file.empty()) job.png_file.emplace(options.png_file);
}

// A refused input still gets the report asked for: CI shows the error, not a missing file.
int refuse(const Invocation& job, const std::string& line) {
  if (!job.options.junit_file.empty()) {
    try {
      TraceFile report(job.options.junit_file);
      write_junit_load_error(report.stream(), "nivara-sim", line);
      if (!report.commit()) fail("nivara-sim: " + report.error());
    } catch (const FileError& e) {
      fail(std::string("nivara-sim: ") + e.what());
    }
  }
  return fail(line);
}

// Fills in `job`; returns the exit status if the program ends here (--help, a refusal).
std::optional<int> prepare(Invocation& job, int argc, char** argv, bool stdout_open,
                           bool interactive) {
  try {
    job.options = app::parse_options(argc, argv);
    if (!stdout_open) {
      return fail("nivara-sim: stdout is closed (" + std::string(std::strerror(EBADF)) + ")");
    }
    if (job.options.help) {
      if (std::fputs(app::kUsage, stdout) >= 0 && std::fflush(stdout) == 0) return kExitOk;
      return fail(std::string("nivara-sim: stdout: write error (") + std::strerror(errno) + ")");
    }
    app::set_loading(true);
    load_scenarios(job);
    load_board(job, interactive);
    app::set_loading(false);
    open_outputs(job);
  } catch (const app::UsageError& e) {
    return refuse(job, std::string("nivara-sim: ") + e.what());
  } catch (const InputError& e) {
    return refuse(job, e.what());
  } catch (const LoadError& e) {
    return refuse(job, e.what());
  } catch (const FileError& e) {
    return fail(std::string("nivara-sim: ") + e.what());  // an output itself: none is written
  } catch (const std::bad_alloc&) {
    return refuse(job, "nivara-sim: out of memory while loading the inputs");
  }
  return std::nullopt;
}

// The checks of a free run (none under a debugger), started with their time-out.
std::unique_ptr<ScenarioRunner> start_checks(Invocation& job) {
  const app::Options& options = job.options;
  const bool checking = job.scenario || !options.expect_texts.empty() ||
                        !options.expect_matches.empty() || !options.fail_texts.empty() ||
                        options.timeout || job.junit_file;
  if (!checking || job.debugger) return nullptr;
  auto checks = std::make_unique<ScenarioRunner>(
      *job.run, job.scenario,
      TextChecks{options.expect_texts, options.fail_texts, options.expect_matches});
  checks->start();
  if (options.timeout) {
    if (*options.timeout != 0) checks->schedule_timeout(job.run->board().now() + *options.timeout);
  } else if (checks->has_goal() && !options.duration && !options.cycles) {
    checks->schedule_timeout(job.run->board().now() + kDefaultTimeout);
  }
  return checks;
}

// The outputs written once the run has ended: the GTKWave save file, the picture, the report.
void write_after_run(Invocation& job, Timeline* timeline, const ScenarioRunner* checks,
                     const std::string& fault) {
  if (job.gtkw_file) {
    write_gtkw(job.gtkw_file->stream(), absolute_path(job.options.vcd),
               absolute_path(job.gtkw_file->target()),
               job.run->board().now() / VcdWriter::kDefaultTimescale);
  }
  if (timeline) {
    timeline->finish(job.run->board().now());
    if (checks) {
      for (const CheckResult& result : checks->results()) {
        if (result.state == CheckState::kPending) continue;
        timeline->mark(result.ended, result.state == CheckState::kPassed, result.description);
      }
    }
    const std::string name = job.scenario && !job.scenario->name.empty()
                                 ? job.scenario->name
                                 : std::filesystem::path(job.options.image).filename().string();
    write_timeline_png(*timeline, name, job.png_file->stream());
  }
  if (job.junit_file) {
    write_junit(job.junit_file->stream(), checks->scenario_name(), checks->results(),
                job.run->board().now(), fault);
  }
}

// Puts the outputs in their places once every one is written: one that cannot be finished (a
// full disk) leaves all the earlier files as they were, and turns the status into a bad-input one.
int commit_outputs(Invocation& job, int status) {
  const auto files = {&job.vcd_file, &job.gtkw_file, &job.serial_file, &job.junit_file,
                      &job.png_file};
  bool finished = true;
  for (auto* file : files) {
    if (*file && !(*file)->finish()) {
      if (finished && status != kExitBadInput) status = fail("nivara-sim: " + (*file)->error());
      finished = false;
    }
  }
  if (!finished) return status;
  for (auto* file : files) {
    if (*file && !(*file)->publish() && status != kExitBadInput)
      status = fail("nivara-sim: " + (*file)->error());
  }
  return status;
}

int run_board(Invocation& job, bool interactive) {
  const app::Options& options = job.options;
  Board& board = job.run->board();
  if (options.web_port) return app::serve_web_page(job.image, options);
  std::unique_ptr<VcdWriter> vcd;
  if (job.vcd_file) vcd = trace_board(board, job.vcd_file->stream());
  if (job.serial_file) {
    board.on_serial_byte(
        [out = &job.serial_file->stream()](const SerialByte& byte) { out->put(char(byte.value)); });
  }
  std::unique_ptr<Timeline> timeline;
  if (job.png_file) timeline = std::make_unique<Timeline>(board, options.png_window);
  const std::unique_ptr<ScenarioRunner> checks = start_checks(job);
  const app::OutputCheck outputs = [&]() -> std::string {
    for (const auto* file : {&job.vcd_file, &job.serial_file}) {
      if (*file && !(*file)->error().empty()) return (*file)->error();
    }
    return "";
  };
  const int status = job.debugger ? app::serve_debugger(*job.run, *job.debugger, options, outputs)
                                  : app::run_session(*job.run, options, interactive, stdout,
                                                     outputs, checks.get());
  if (vcd) vcd->finish(board.now());
  if (checks &&
      (checks->outcome() == RunOutcome::kFailed || checks->outcome() == RunOutcome::kTimedOut)) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(checks->outcome_line()).c_str());
  }
  write_after_run(job, timeline.get(), checks.get(),
                  status == kExitFault ? "the firmware stopping the core" : "");
  if (interactive) {
    for (const std::string& message : board.diagnostics().messages()) {
      std::fprintf(stderr, "nivara-sim: %s\n", message.c_str());
    }
  }
  return commit_outputs(job, status);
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
  Invocation job;
  if (const std::optional<int> status = prepare(job, argc, argv, stdout_open, interactive)) {
    return *status;
  }
  try {
    return run_board(job, interactive);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", one_line(e.what()).c_str());
    return kExitFault;
  }
}
