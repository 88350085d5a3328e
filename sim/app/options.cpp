#include "sim/app/options.hpp"

#include <charconv>
#include <filesystem>
#include <string_view>

#include "sim/io/input_file.hpp"
#include "sim/io/text.hpp"
#include "sim/scenario/scenario.hpp"

namespace sim::app {

const char kUsage[] =
    "usage: nivara-sim [run] IMAGE.elf [--cycles N | --seconds S] [--fast] [--vcd FILE]\n"
    "                  [--press T] [--release T] [--adc T=CODE] [--volts T=V] [--send T=TEXT]\n"
    "                  [--scenario FILE] [--pot V] [--expect-text TEXT] [--fail-text TEXT]\n"
    "                  [--timeout T] [--timeout-exit-code N] [--serial FILE] [--junit FILE]\n"
    "                  [--png FILE] [--png-window T1..T2] [--gdb PORT | --web PORT]\n"
    "                  [--no-fast-forward]\n"
    "Runs IMAGE.elf from reset on the simulated board in real time (--fast: as fast as possible).\n"
    "--no-fast-forward runs every pass of steady loops instead of skipping them (same results).\n"
    "On a terminal: serial text, a status line, and keys: space/b press B1, +/- turn the\n"
    "potentiometer, 0-9 set it in tenths, q quit. Otherwise a few simulated seconds and a "
    "summary.\n"
    "Times take a unit: 1.5s, 200ms, 50us, 40ns. Scenario files hold one input per line, e.g.\n"
    "'press 1.5s' or 'volts 2.5s=1.65'; '#' starts a comment. --gdb PORT waits for a debugger on\n"
    "127.0.0.1:PORT (0: any free port) and runs as it says (until --seconds or --cycles, if\n"
    "given; 'monitor help' lists the extra commands). --web PORT shows the board as a\n"
    "page at http://127.0.0.1:PORT/ (0: any free port) and runs until stopped. --pot V: the\n"
    "potentiometer at reset (default 1.65 V, mid-scale).\n"
    "A scenario FILE.yaml holds Wokwi-style steps (delay, wait-serial, set-control, expect-pin,\n"
    "...); the run ends when its last step passes (exit 0) or a check fails (exit 3). A run still\n"
    "waiting at --timeout T (simulated; 30s unless given) exits with --timeout-exit-code (42).\n";

namespace {

std::string quoted(std::string_view text) {
  return "'" + one_line(shortened(text)) + "'";
}

std::uint64_t parse_count(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0) {
    throw UsageError("--cycles needs a positive whole number, not " + quoted(text));
  }
  return value;
}

Picos parse_seconds(std::string_view text) {
  // A bare number is seconds; a unit is welcome too.
  const bool has_unit =
      !text.empty() && (text.back() < '0' || text.back() > '9') && text.back() != '.';
  try {
    const Picos duration = parse_time(has_unit ? std::string(text) : std::string(text) + "s");
    if (duration == 0) throw InputError("zero");
    return duration;
  } catch (const InputError&) {
    throw UsageError("--seconds needs a positive number of seconds, not " + quoted(text));
  }
}

std::uint16_t parse_port(std::string_view option, std::string_view text) {
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port > 65535) {
    throw UsageError(std::string(option) + " needs a TCP port number, not " + quoted(text));
  }
  return static_cast<std::uint16_t>(port);
}

Picos parse_window_time(std::string_view text, std::string_view whole) {
  try {
    return parse_time(text);
  } catch (const InputError& e) {
    throw UsageError("--png-window needs T1..T2 with units, e.g. 0s..2.5s, not " + quoted(whole) +
                     " (" + e.what() + ")");
  }
}

void set_output(std::string& field, std::string_view name, std::string_view value) {
  if (!field.empty()) throw UsageError(std::string(name) + " given twice");
  field = value;
  if (field.empty()) throw UsageError(std::string(name) + " needs a file name");
}

// No output may overwrite an input or another output of the same run.
void check_outputs(const Options& options) {
  std::vector<std::pair<std::string, std::string>> outputs;  // option, path
  if (!options.vcd.empty()) {
    outputs.emplace_back("--vcd", options.vcd);
    outputs.emplace_back("--vcd (its GTKWave save file)", gtkw_path(options.vcd));
  }
  if (!options.serial_file.empty()) outputs.emplace_back("--serial", options.serial_file);
  if (!options.junit_file.empty()) outputs.emplace_back("--junit", options.junit_file);
  if (!options.png_file.empty()) outputs.emplace_back("--png", options.png_file);
  std::vector<std::string> inputs = options.scenarios;
  inputs.push_back(options.image);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const std::string& input : inputs) {
      if (same_file(outputs[i].second, input)) {
        throw UsageError(outputs[i].second + ": is an input of this run (" + input +
                         "); not overwritten");
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (same_file(outputs[i].second, outputs[j].second)) {
        throw UsageError(outputs[i].second + ": written by both " + outputs[j].first + " and " +
                         outputs[i].first);
      }
    }
  }
}

}  // namespace

Options parse_options(int argc, const char* const argv[]) {
  Options options;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("--") || arg == "--") {
      if (arg == "--") {
        for (++i; i < argc; ++i) positional.push_back(argv[i]);
        break;
      }
      if (arg.starts_with("-") && arg.size() > 1) {
        throw UsageError("unknown option " + quoted(arg) + " (see --help)");
      }
      positional.push_back(arg);
      continue;
    }
    // --name VALUE or --name=VALUE
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    if (const auto equals = arg.find('='); equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    const auto flag = [&]() {
      if (inline_value) throw UsageError(std::string(name) + " takes no value");
    };
    const auto value = [&]() -> std::string_view {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) throw UsageError(std::string(name) + " needs a value");
      return argv[++i];
    };
    const auto file_name = [&]() -> std::string_view {
      const std::string_view file = value();
      if (file.empty()) throw UsageError(std::string(name) + " needs a file name");
      return file;
    };

    InputKind kind;
    if (name == "--help") {
      flag();
      options.help = true;
    } else if (name == "--fast") {
      flag();
      options.fast = true;
    } else if (name == "--no-fast-forward") {
      flag();
      options.fast_forward = false;
    } else if (name == "--cycles") {
      if (options.cycles) throw UsageError("--cycles given twice");
      options.cycles = parse_count(value());
    } else if (name == "--seconds") {
      if (options.duration) throw UsageError("--seconds given twice");
      options.duration = parse_seconds(value());
    } else if (name == "--vcd") {
      if (!options.vcd.empty()) throw UsageError("--vcd given twice");
      options.vcd = file_name();
    } else if (name == "--gdb") {
      if (options.gdb_port) throw UsageError("--gdb given twice");
      const std::string_view text = value();
      unsigned port = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
          port > 65535) {
        throw UsageError("--gdb needs a TCP port number, not " + quoted(text));
      }
      options.gdb_port = static_cast<std::uint16_t>(port);
    } else if (name == "--web") {
      if (options.web_port) throw UsageError("--web given twice");
      options.web_port = parse_port(name, value());
    } else if (name == "--expect-text" || name == "--fail-text") {
      const std::string_view text = value();
      if (text.empty()) throw UsageError(std::string(name) + " needs a text that is not empty");
      (name == "--expect-text" ? options.expect_texts : options.fail_texts).emplace_back(text);
    } else if (name == "--timeout") {
      if (options.timeout) throw UsageError("--timeout given twice");
      const std::string_view text = value();
      try {
        options.timeout = parse_seconds(text);
      } catch (const UsageError&) {
        throw UsageError("--timeout needs a positive simulated time (30s, 500ms), not " +
                         quoted(text));
      }
    } else if (name == "--timeout-exit-code") {
      const std::string_view text = value();
      unsigned code = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || code > 255) {
        throw UsageError("--timeout-exit-code needs a number from 0 to 255, not " + quoted(text));
      }
      options.timeout_exit_code = int(code);
    } else if (name == "--serial") {
      set_output(options.serial_file, name, value());
    } else if (name == "--junit") {
      set_output(options.junit_file, name, value());
    } else if (name == "--png") {
      set_output(options.png_file, name, value());
    } else if (name == "--png-window") {
      if (options.png_window) throw UsageError("--png-window given twice");
      const std::string_view text = value();
      const auto dots = text.find("..");
      if (dots == std::string_view::npos) {
        throw UsageError("--png-window needs T1..T2, e.g. 0s..2.5s, not " + quoted(text));
      }
      const Picos from = parse_window_time(text.substr(0, dots), text);
      const Picos to = parse_window_time(text.substr(dots + 2), text);
      if (to <= from)
        throw UsageError("--png-window must end after it starts, not " + quoted(text));
      options.png_window = std::pair{from, to};
    } else if (name == "--pot") {
      const std::string_view text = value();
      try {
        options.pot_volts = parse_input(InputKind::kVolts, "0s=" + std::string(text)).value;
      } catch (const InputError&) {
        throw UsageError("--pot needs volts from 0 to 3.3, not '" + std::string(text) + "'");
      }
    } else if (name == "--scenario") {
      options.scenarios.emplace_back(file_name());
    } else if (parse_input_kind(name.substr(2), kind)) {
      const std::string_view argument = value();
      try {
        options.inputs.push_back(parse_input(kind, argument));
      } catch (const InputError& e) {
        throw UsageError(std::string(name) + ": " + e.what());
      }
    } else {
      throw UsageError("unknown option " + quoted(name) + " (see --help)");
    }
  }
  if (options.help) return options;

  if (!positional.empty() && positional.front() == "run") positional.erase(positional.begin());
  if (positional.empty()) throw UsageError("no image given (see --help)");
  if (positional.size() > 1) {
    throw UsageError("one image only, got " + quoted(positional[1]) + " too");
  }
  options.image = positional.front();
  if (options.image.empty()) throw UsageError("the image name is empty");
  if (options.cycles && options.duration) {
    throw UsageError("--cycles and --seconds both given; use one");
  }
  if (options.png_window && options.png_file.empty()) {
    throw UsageError("--png-window needs --png FILE");
  }
  if (options.gdb_port) {
    bool checks = !options.expect_texts.empty() || !options.fail_texts.empty() || options.timeout ||
                  !options.junit_file.empty();
    for (const std::string& scenario : options.scenarios) {
      checks = checks || is_yaml_scenario_path(scenario);
    }
    if (checks) {
      throw UsageError(
          "--gdb runs as the debugger says; it takes no YAML scenario, checks or --junit");
    }
  }
  check_outputs(options);
  if (options.web_port) {
    if (options.gdb_port) throw UsageError("--web and --gdb both given; use one");
    if (options.cycles) throw UsageError("--web runs by time: use --seconds, not --cycles");
    // Reset on the page begins a new run: files and checks of one run do not fit.
    const char* single_run = !options.vcd.empty()            ? "--vcd"
                             : !options.serial_file.empty()  ? "--serial"
                             : !options.junit_file.empty()   ? "--junit"
                             : !options.png_file.empty()     ? "--png"
                             : !options.expect_texts.empty() ? "--expect-text"
                             : !options.fail_texts.empty()   ? "--fail-text"
                             : options.timeout               ? "--timeout"
                                                             : nullptr;
    for (const std::string& scenario : options.scenarios) {
      if (!single_run && is_yaml_scenario_path(scenario)) single_run = "a YAML scenario";
    }
    if (single_run) {
      throw UsageError(std::string(single_run) +
                       " does not go with --web (reset on the page begins a new run)");
    }
  }
  return options;
}

std::string gtkw_path(const std::string& vcd) {
  std::filesystem::path path(vcd);
  path.replace_extension(".gtkw");
  return path.string();
}

}  // namespace sim::app
