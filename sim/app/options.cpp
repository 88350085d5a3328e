#include "sim/app/options.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <regex>
#include <string_view>

#include "sim/io/input_file.hpp"
#include "sim/io/text.hpp"
#include "sim/io/trace_file.hpp"
#include "sim/scenario/scenario.hpp"

namespace sim::app {

const char kUsage[] =
    "usage: nivara-sim [run] IMAGE.elf [--cycles N | --seconds S] [--fast] [--vcd FILE]\n"
    "                  [--press T] [--release T] [--adc T=CODE] [--volts T=V] [--send T=TEXT]\n"
    "                  [--scenario FILE] [--pot V] [--expect-text TEXT] [--expect-match RE]\n"
    "                  [--fail-text TEXT] [--timeout T] [--timeout-exit-code N] [--serial FILE]\n"
    "                  [--junit FILE] [--png FILE] [--png-window T1..T2] [--gdb PORT | --web "
    "PORT]\n"
    "                  [--no-fast-forward] [--quiet] [--seed N] [--hsi-error-ppm X]\n"
    "                  [--adc-offset-lsb X] [--adc-noise-lsb X] [--uart-baud-error-pct X]\n"
    "                  [--bounce-count N] [--bounce-ms X] [--serial-random-bytes-per-s N]\n"
    "       nivara-sim campaign FILE.yaml [-j N] [--list] [--case ID] [--shard K/N] ...\n"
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
    "waiting at --timeout T (simulated; 30s unless given; a bare number is ms, 0 none) exits with\n"
    "--timeout-exit-code (42). --quiet: no step-by-step progress. Wokwi's CLI names work too:\n"
    "--elf IMAGE, --serial-log-file FILE.\n"
    "--seed N seeds every random draw (bounce jitter, ADC noise, random serial bytes); the fault\n"
    "knobs make the board one real part: its HSI16 error, ADC offset and noise, the terminal's\n"
    "baud error, B1's bounce; --serial-random-bytes-per-s N sends random bytes to PA3.\n"
    "'nivara-sim campaign --help' describes campaigns.\n";

namespace {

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

// As Wokwi's CLI reads it: a bare number is milliseconds and 0 is no time-out at all (kept as 0);
// a unit is welcome too.
Picos parse_timeout(std::string_view text) {
  const bool bare = !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
  try {
    return parse_time(bare ? std::string(text) + "ms" : std::string(text));
  } catch (const InputError&) {
    throw UsageError(
        "--timeout needs a simulated time (30s, 500ms; a bare number is ms, 0 none), "
        "not " +
        quoted(text));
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

// Two outputs are one file when they name it by the same path (the file may not exist yet) or
// reach the same file through links, a link to a file not yet there included.
bool same_output(const std::string& a, const std::string& b) {
  std::error_code ignored;
  const auto where = [&](const std::string& path) {
    return std::filesystem::weakly_canonical(TraceFile::resolve_links(path), ignored);
  };
  return same_file(a, b) || where(a) == where(b);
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
      if (same_output(outputs[i].second, outputs[j].second)) {
        throw UsageError(outputs[i].second + ": written by both " + outputs[j].first + " and " +
                         outputs[i].first);
      }
    }
  }
}

// One "--name VALUE" or "--name=VALUE" of the command line, and the means to take its value: the
// next argument when none follows '='.
class Argument {
 public:
  Argument(std::string_view arg, int& index, int argc, const char* const argv[])
      : name_(arg), index_(index), argc_(argc), argv_(argv) {
    if (const auto equals = arg.find('='); equals != std::string_view::npos) {
      name_ = arg.substr(0, equals);
      inline_value_ = arg.substr(equals + 1);
    }
  }

  std::string_view name() const { return name_; }
  bool is(std::string_view name) const { return name_ == name; }

  void no_value() const {
    if (inline_value_) throw UsageError(std::string(name_) + " takes no value");
  }

  std::string_view value() {
    if (inline_value_) return *inline_value_;
    if (index_ + 1 >= argc_) throw UsageError(std::string(name_) + " needs a value");
    return argv_[++index_];
  }

  std::string_view file_name() {
    const std::string_view file = value();
    if (file.empty()) throw UsageError(std::string(name_) + " needs a file name");
    return file;
  }

  // Refuses a second one of an option that may be given once.
  void once(bool given_before) const {
    if (given_before) throw UsageError(std::string(name_) + " given twice");
  }

 private:
  std::string_view name_;
  std::optional<std::string_view> inline_value_;
  int& index_;
  int argc_;
  const char* const* argv_;
};

// --help, --fast, --no-fast-forward, --gdb, --web: how the run is paced and who drives it.
bool parse_mode_option(Argument& arg, Options& options) {
  if (arg.is("--help")) {
    arg.no_value();
    options.help = true;
  } else if (arg.is("--fast")) {
    arg.no_value();
    options.fast = true;
  } else if (arg.is("--quiet")) {
    arg.no_value();
    options.quiet = true;
  } else if (arg.is("--elf")) {
    arg.once(!options.image.empty());
    options.image = arg.file_name();
  } else if (arg.is("--no-fast-forward")) {
    arg.no_value();
    options.fast_forward = false;
  } else if (arg.is("--gdb")) {
    arg.once(options.gdb_port.has_value());
    options.gdb_port = parse_port(arg.name(), arg.value());
  } else if (arg.is("--web")) {
    arg.once(options.web_port.has_value());
    options.web_port = parse_port(arg.name(), arg.value());
  } else {
    return false;
  }
  return true;
}

std::uint8_t parse_exit_code(std::string_view text) {
  unsigned code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || code > 255) {
    throw UsageError("--timeout-exit-code needs a number from 0 to 255, not " + quoted(text));
  }
  return static_cast<std::uint8_t>(code);
}

// --cycles, --seconds, --timeout, --timeout-exit-code: where the run ends.
bool parse_limit_option(Argument& arg, Options& options) {
  if (arg.is("--cycles")) {
    arg.once(options.cycles.has_value());
    options.cycles = parse_count(arg.value());
  } else if (arg.is("--seconds")) {
    arg.once(options.duration.has_value());
    options.duration = parse_seconds(arg.value());
  } else if (arg.is("--timeout")) {
    arg.once(options.timeout.has_value());
    options.timeout = parse_timeout(arg.value());
  } else if (arg.is("--timeout-exit-code")) {
    options.timeout_exit_code = parse_exit_code(arg.value());
  } else {
    return false;
  }
  return true;
}

// --expect-text, --fail-text: serial texts that end the run well or badly; --expect-match, a
// regular expression that ends it well.
bool parse_check_option(Argument& arg, Options& options) {
  if (arg.is("--expect-match")) {
    const std::string text(arg.value());
    if (text.empty()) throw UsageError("--expect-match needs a pattern that is not empty");
    try {
      std::regex check(text, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      throw UsageError("--expect-match needs a regular expression, not " + sim::quoted(text) +
                       " (" + e.what() + ")");
    }
    options.expect_matches.push_back(text);
    return true;
  }
  if (!arg.is("--expect-text") && !arg.is("--fail-text")) return false;
  const std::string_view text = arg.value();
  if (text.empty()) throw UsageError(std::string(arg.name()) + " needs a text that is not empty");
  (arg.is("--expect-text") ? options.expect_texts : options.fail_texts).emplace_back(text);
  return true;
}

std::pair<Picos, Picos> parse_png_window(std::string_view text) {
  const auto dots = text.find("..");
  if (dots == std::string_view::npos) {
    throw UsageError("--png-window needs T1..T2, e.g. 0s..2.5s, not " + quoted(text));
  }
  const Picos from = parse_window_time(text.substr(0, dots), text);
  const Picos to = parse_window_time(text.substr(dots + 2), text);
  if (to <= from) throw UsageError("--png-window must end after it starts, not " + quoted(text));
  return {from, to};
}

// --vcd, --serial, --junit, --png, --png-window: the files a run writes.
bool parse_output_option(Argument& arg, Options& options) {
  if (arg.is("--vcd")) {
    arg.once(!options.vcd.empty());
    options.vcd = arg.file_name();
  } else if (arg.is("--serial") || arg.is("--serial-log-file")) {
    set_output(options.serial_file, arg.name(), arg.value());
  } else if (arg.is("--junit")) {
    set_output(options.junit_file, arg.name(), arg.value());
  } else if (arg.is("--png")) {
    set_output(options.png_file, arg.name(), arg.value());
  } else if (arg.is("--png-window")) {
    arg.once(options.png_window.has_value());
    options.png_window = parse_png_window(arg.value());
  } else {
    return false;
  }
  return true;
}

double parse_pot_volts(std::string_view text) {
  try {
    return parse_input(InputKind::kVolts, "0s=" + std::string(text)).value;
  } catch (const InputError&) {
    throw UsageError("--pot needs volts from 0 to 3.3, not '" + std::string(text) + "'");
  }
}

// --pot, --scenario and the timed inputs (--press, --volts, ...): what the board is given.
bool parse_input_option(Argument& arg, Options& options) {
  InputKind kind;
  if (arg.is("--pot")) {
    options.pot_volts = parse_pot_volts(arg.value());
  } else if (arg.is("--scenario")) {
    options.scenarios.emplace_back(arg.file_name());
  } else if (parse_input_kind(arg.name().substr(2), kind)) {
    const std::string_view text = arg.value();
    try {
      options.inputs.push_back(parse_input(kind, text));
    } catch (const InputError& e) {
      throw UsageError(std::string(arg.name()) + ": " + e.what());
    }
  } else {
    return false;
  }
  return true;
}

// --seed and the fault knobs (--hsi-error-ppm, --adc-noise-lsb, ...): which part this run is.
bool parse_knob_option(Argument& arg, Options& options) {
  if (arg.is("--seed")) {
    arg.once(options.seed.has_value());
    const std::string_view text = arg.value();
    std::uint64_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      throw UsageError("--seed needs a whole number from 0 to 2^64-1, not " + quoted(text));
    }
    options.seed = seed;
    return true;
  }
  const KnobInfo* knob = find_knob(arg.name().substr(2));
  if (!knob) return false;
  arg.once(std::ranges::any_of(options.knobs,
                               [&](const KnobSetting& k) { return k.name == knob->name; }));
  try {
    options.knobs.push_back({std::string(knob->name), parse_knob_value(*knob, arg.value())});
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--") + e.what());
  }
  return true;
}

// Every option's name, for the hint after a misspelt one.
constexpr const char* kOptionNames[] = {"--help",
                                        "--fast",
                                        "--quiet",
                                        "--elf",
                                        "--no-fast-forward",
                                        "--gdb",
                                        "--web",
                                        "--cycles",
                                        "--seconds",
                                        "--timeout",
                                        "--timeout-exit-code",
                                        "--expect-text",
                                        "--expect-match",
                                        "--fail-text",
                                        "--vcd",
                                        "--serial",
                                        "--serial-log-file",
                                        "--junit",
                                        "--png",
                                        "--png-window",
                                        "--pot",
                                        "--scenario",
                                        "--press",
                                        "--release",
                                        "--adc",
                                        "--volts",
                                        "--send",
                                        "--seed"};

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown option '--timout' (did you mean --timeout? see --help)": the nearest name within a
// third of its length, as a misspelling or a near name from another tool.
std::string unknown_option(std::string_view name) {
  std::size_t best = name.size() / 3 + 1;
  std::string nearest;
  const auto consider = [&](const std::string& known) {
    const std::size_t distance = edit_distance(name, known);
    if (distance < best) {
      best = distance;
      nearest = known;
    }
  };
  for (const char* known : kOptionNames) consider(known);
  for (const KnobInfo& knob : kKnobs) consider("--" + std::string(knob.name));
  const std::string hint = nearest.empty() ? "" : "did you mean " + nearest + "? ";
  return "unknown option " + quoted(name) + " (" + hint + "see --help)";
}

void parse_named_option(Argument& arg, Options& options) {
  if (!parse_mode_option(arg, options) && !parse_limit_option(arg, options) &&
      !parse_check_option(arg, options) && !parse_output_option(arg, options) &&
      !parse_input_option(arg, options) && !parse_knob_option(arg, options)) {
    throw UsageError(unknown_option(arg.name()));
  }
}

// Parses the options into `options` and returns the other arguments; everything after "--" is
// one of those.
std::vector<std::string_view> parse_arguments(int argc, const char* const argv[],
                                              Options& options) {
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      positional.insert(positional.end(), argv + i + 1, argv + argc);
      break;
    }
    if (arg.starts_with("--")) {
      Argument named(arg, i, argc, argv);
      parse_named_option(named, options);
    } else if (arg.starts_with("-") && arg.size() > 1) {
      throw UsageError("unknown option " + quoted(arg) + " (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  return positional;
}

// "[run] IMAGE.elf": the one argument that is not an option (or --elf IMAGE, as Wokwi's CLI).
std::string take_image(std::vector<std::string_view> positional, const std::string& elf) {
  if (!positional.empty() && positional.front() == "run") positional.erase(positional.begin());
  if (!elf.empty()) {
    if (!positional.empty()) {
      throw UsageError("--elf " + sim::quoted(elf) + " and " + sim::quoted(positional.front()) +
                       " both given; one image only");
    }
    return elf;
  }
  if (positional.empty()) throw UsageError("no image given (see --help)");
  if (positional.size() > 1) {
    throw UsageError("one image only, got " + quoted(positional[1]) + " too");
  }
  if (positional.front().empty()) throw UsageError("the image name is empty");
  return std::string(positional.front());
}

bool has_yaml_scenario(const Options& options) {
  return std::ranges::any_of(options.scenarios, is_yaml_scenario_path);
}

void check_gdb_combination(const Options& options) {
  if (!options.gdb_port) return;
  if (!options.expect_texts.empty() || !options.expect_matches.empty() ||
      !options.fail_texts.empty() || options.timeout || !options.junit_file.empty() ||
      has_yaml_scenario(options)) {
    throw UsageError(
        "--gdb runs as the debugger says; it takes no YAML scenario, checks or --junit");
  }
}

void check_web_combination(const Options& options) {
  if (!options.web_port) return;
  if (options.gdb_port) throw UsageError("--web and --gdb both given; use one");
  if (options.cycles) throw UsageError("--web runs by time: use --seconds, not --cycles");
  // Reset on the page begins a new run: files and checks of one run do not fit.
  const char* single_run = !options.vcd.empty()              ? "--vcd"
                           : !options.serial_file.empty()    ? "--serial"
                           : !options.junit_file.empty()     ? "--junit"
                           : !options.png_file.empty()       ? "--png"
                           : !options.expect_texts.empty()   ? "--expect-text"
                           : !options.expect_matches.empty() ? "--expect-match"
                           : !options.fail_texts.empty()     ? "--fail-text"
                           : options.timeout                 ? "--timeout"
                           : has_yaml_scenario(options)      ? "a YAML scenario"
                                                             : nullptr;
  if (single_run) {
    throw UsageError(std::string(single_run) +
                     " does not go with --web (reset on the page begins a new run)");
  }
}

// Options that do not go together, in the order they are reported.
void check_combinations(const Options& options) {
  if (options.cycles && options.duration) {
    throw UsageError("--cycles and --seconds both given; use one");
  }
  if (options.png_window && options.png_file.empty()) {
    throw UsageError("--png-window needs --png FILE");
  }
  check_gdb_combination(options);
  check_outputs(options);
  check_web_combination(options);
}

}  // namespace

Options parse_options(int argc, const char* const argv[]) {
  Options options;
  const std::vector<std::string_view> positional = parse_arguments(argc, argv, options);
  if (options.help) return options;
  options.image = take_image(positional, options.image);
  check_combinations(options);
  return options;
}

std::string gtkw_path(const std::string& vcd) {
  std::filesystem::path path(vcd);
  path.replace_extension(".gtkw");
  return path.string();
}

}  // namespace sim::app
