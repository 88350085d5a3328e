// nivara-sim: boots an image on the simulated board. Bad arguments, scenario lines and images
// end with one line on stderr and exit status 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "sim/app/options.hpp"
#include "sim/app/output_file.hpp"
#include "sim/app/session.hpp"
#include "sim/app/terminal.hpp"
#include "sim/board/board.hpp"
#include "sim/elf/elf.hpp"
#include "sim/scenario/junit.hpp"
#include "sim/scenario/runner.hpp"
#include "sim/scenario/scenario.hpp"
#include "sim/trace/gtkw.hpp"
#include "sim/trace/vcd.hpp"

namespace {

constexpr int kBadInput = 2;

// How long a run with checks may take when no limit or --timeout says, as with Wokwi's CLI.
constexpr sim::Picos kDefaultTimeout = sim::picos_from_s(30);

std::string absolute_path(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

int fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sim;
  app::Options options;
  ElfImage image;
  std::optional<Scenario> scenario;
  try {
    options = app::parse_options(argc, argv);
    if (options.help) {
      std::fputs(app::kUsage, stdout);
      return 0;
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
  } catch (const app::UsageError& e) {
    return fail(std::string("nivara-sim: ") + e.what());
  } catch (const InputError& e) {
    return fail(e.what());
  } catch (const LoadError& e) {
    return fail(e.what());
  }

  std::ofstream vcd_file;
  if (!options.vcd.empty()) {
    vcd_file.open(options.vcd, std::ios::binary | std::ios::trunc);
    if (!vcd_file) {
      return fail("nivara-sim: " + options.vcd + ": cannot write (" + std::strerror(errno) + ")");
    }
  }
  // Created before the run so that an unwritable name fails at once, renamed into place after it.
  std::optional<app::OutputFile> serial_file, junit_file, png_file, gtkw_file;
  try {
    if (!options.serial_file.empty()) serial_file.emplace(options.serial_file);
    if (!options.junit_file.empty()) junit_file.emplace(options.junit_file);
    if (!options.png_file.empty()) png_file.emplace(options.png_file);
    if (!options.vcd.empty()) gtkw_file.emplace(app::gtkw_path(options.vcd));
  } catch (const app::OutputError& e) {
    return fail(std::string("nivara-sim: ") + e.what());
  }

  try {
    const bool interactive = app::interactive_terminal();
    app::install_stop_signals();
    Board board;
    board.diagnostics().set_echo(!interactive);
    board.load(image);
    board.reset();
    std::unique_ptr<VcdWriter> vcd;
    if (vcd_file.is_open()) vcd = trace_board(board, vcd_file);
    if (serial_file) {
      board.on_serial_byte(
          [out = &serial_file->stream()](const SerialByte& byte) { out->put(char(byte.value)); });
    }
    std::unique_ptr<ScenarioRunner> checks;
    const bool checking = scenario || !options.expect_texts.empty() ||
                          !options.fail_texts.empty() || options.timeout || junit_file;
    if (checking && !options.gdb_port) {
      checks = std::make_unique<ScenarioRunner>(
          board, scenario, TextChecks{options.expect_texts, options.fail_texts});
      checks->start();
      if (options.timeout) {
        checks->schedule_timeout(board.now() + *options.timeout);
      } else if (checks->has_goal() && !options.duration && !options.cycles) {
        checks->schedule_timeout(board.now() + kDefaultTimeout);
      }
    }
    const int status = options.gdb_port
                           ? app::serve_debugger(board, options)
                           : app::run_session(board, options, interactive, stdout, checks.get());
    if (vcd) vcd->finish(board.now());
    if (interactive) {
      for (const std::string& message : board.diagnostics().messages()) {
        std::fprintf(stderr, "nivara-sim: %s\n", message.c_str());
      }
    }
    if (checks &&
        (checks->outcome() == RunOutcome::kFailed || checks->outcome() == RunOutcome::kTimedOut)) {
      std::fprintf(stderr, "nivara-sim: %s\n", checks->outcome_line().c_str());
    }
    if (vcd_file.is_open() && !vcd_file.flush()) {
      return fail("nivara-sim: " + options.vcd + ": write error");
    }
    try {
      if (gtkw_file) {
        write_gtkw(gtkw_file->stream(), absolute_path(options.vcd),
                   absolute_path(gtkw_file->path()));
        gtkw_file->commit();
      }
      if (serial_file) serial_file->commit();
      if (junit_file) {
        write_junit(junit_file->stream(), checks->scenario_name(), checks->results(), board.now());
        junit_file->commit();
      }
    } catch (const app::OutputError& e) {
      return fail(std::string("nivara-sim: ") + e.what());
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", e.what());
    return 1;
  }
}
