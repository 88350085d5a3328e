#include "sim/app/options.hpp"

#include <charconv>
#include <string_view>

#include "sim/io/text.hpp"

namespace sim::app {

const char kUsage[] =
    "usage: nivara-sim [run] IMAGE.elf [--cycles N | --seconds S] [--fast] [--vcd FILE]\n"
    "                  [--press T] [--release T] [--adc T=CODE] [--volts T=V] [--send T=TEXT]\n"
    "                  [--scenario FILE]\n"
    "                  [--gdb PORT | --web PORT]\n"
    "Runs IMAGE.elf from reset on the simulated board in real time (--fast: as fast as possible).\n"
    "On a terminal: serial text, a status line, and keys: space/b press B1, +/- turn the\n"
    "potentiometer, 0-9 set it in tenths, q quit. Otherwise a few simulated seconds and a "
    "summary.\n"
    "Times take a unit: 1.5s, 200ms, 50us, 40ns. Scenario files hold one input per line, e.g.\n"
    "'press 1.5s' or 'volts 2.5s=1.65'; '#' starts a comment. --gdb PORT waits for a debugger on\n"
    "127.0.0.1:PORT (0: any free port) and runs only as it says. --web PORT shows the board as a\n"
    "page at http://127.0.0.1:PORT/ (0: any free port) and runs until stopped.\n";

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
  if (options.web_port) {
    if (options.gdb_port) throw UsageError("--web and --gdb both given; use one");
    if (options.cycles) throw UsageError("--web runs by time: use --seconds, not --cycles");
    if (!options.vcd.empty()) {
      throw UsageError("--vcd does not go with --web (a restart from the page begins a new run)");
    }
  }
  // Under a debugger, time runs only as the debugger says.
  if (options.gdb_port && (options.cycles || options.duration)) {
    throw UsageError(std::string(options.cycles ? "--cycles" : "--seconds") +
                     " has no effect with --gdb (the debugger decides how far the board runs)");
  }
  return options;
}

}  // namespace sim::app
