// nivara-sim: boots an image on the simulated board. Bad arguments, scenario lines and images
// end with one line on stderr and exit status 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>

#include "sim/app/options.hpp"
#include "sim/app/session.hpp"
#include "sim/app/terminal.hpp"
#include "sim/board/board.hpp"
#include "sim/elf/elf.hpp"
#include "sim/trace/vcd.hpp"

namespace {

constexpr int kBadInput = 2;

int fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sim;
  app::Options options;
  ElfImage image;
  try {
    options = app::parse_options(argc, argv);
    if (options.help) {
      std::fputs(app::kUsage, stdout);
      return 0;
    }
    for (const std::string& scenario : options.scenarios) {
      const auto inputs = load_scenario(scenario);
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

  try {
    const bool interactive = app::interactive_terminal();
    app::install_stop_signals();
    if (options.web_port) return app::serve_web_page(image, options);
    Board board;
    board.diagnostics().set_echo(!interactive);
    board.load(image);
    board.reset();
    std::unique_ptr<VcdWriter> vcd;
    if (vcd_file.is_open()) vcd = trace_board(board, vcd_file);
    const int status = options.gdb_port ? app::serve_debugger(board, options)
                                        : app::run_session(board, options, interactive, stdout);
    if (vcd) vcd->finish(board.now());
    if (interactive) {
      for (const std::string& message : board.diagnostics().messages()) {
        std::fprintf(stderr, "nivara-sim: %s\n", message.c_str());
      }
    }
    if (vcd_file.is_open() && !vcd_file.flush()) {
      return fail("nivara-sim: " + options.vcd + ": write error");
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nivara-sim: %s\n", e.what());
    return 1;
  }
}
