#include "sim/run/inputs.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "sim/board/facts.hpp"
#include "sim/io/input_file.hpp"
#include "sim/io/text.hpp"
#include "sim/util/hex.hpp"

namespace sim {
namespace {

constexpr struct {
  const char* name;
  InputKind kind;
} kKinds[] = {
    {"press", InputKind::kPress}, {"release", InputKind::kRelease}, {"adc", InputKind::kAdc},
    {"volts", InputKind::kVolts}, {"send", InputKind::kSend},
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double parse_volts(std::string_view text) {
  std::string_view whole, fraction;
  double volts = 0;
  if (!split_decimal(text, whole, fraction) ||
      std::from_chars(text.data(), text.data() + text.size(), volts).ec != std::errc()) {
    throw InputError("bad voltage " + quoted(text));
  }
  if (!board::pot_volts_valid(volts)) throw InputError("voltage " + quoted(text) + " above 3.3 V");
  return volts;
}

std::uint32_t parse_code(std::string_view text) {
  std::uint32_t code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (!all_digits(text) || error != std::errc() || end != text.data() + text.size()) {
    throw InputError("bad ADC code " + quoted(text));
  }
  if (code > board::kAdcFullScale) throw InputError("ADC code " + quoted(text) + " above 4095");
  return code;
}

std::string parse_text(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    const char escape = i + 1 < text.size() ? text[++i] : '\0';
    switch (escape) {
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 't':
        bytes += '\t';
        break;
      case '\\':
        bytes += '\\';
        break;
      case 'x': {
        const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0) throw InputError("bad \\x escape in " + quoted(text));
        bytes += char(high * 16 + low);
        i += 2;
        break;
      }
      default:
        throw InputError("bad escape in " + quoted(text) + " (\\n, \\r, \\t, \\\\ or \\xNN)");
    }
  }
  if (bytes.empty()) throw InputError("send needs some text");
  return bytes;
}

std::string format_text(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    switch (c) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        if (c > ' ' && c < 0x7F && c != '#') {
          text += c;
        } else {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(std::uint8_t(c)));
          text += escaped;
        }
    }
  }
  return text;
}

// The shortest decimal that reads back as the same double, never in exponent form.
std::string format_number(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

}  // namespace

bool parse_input_kind(std::string_view word, InputKind& kind) {
  for (const auto& entry : kKinds) {
    if (word == entry.name) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

const char* input_name(InputKind kind) {
  for (const auto& entry : kKinds) {
    if (entry.kind == kind) return entry.name;
  }
  return "?";
}

TimedInput parse_input(InputKind kind, std::string_view argument) {
  const auto equals = argument.find('=');
  const bool takes_value = kind != InputKind::kPress && kind != InputKind::kRelease;
  TimedInput input;
  input.kind = kind;
  input.time = parse_time(argument.substr(0, equals));
  if (!takes_value) {
    if (equals != std::string_view::npos) {
      throw InputError(std::string(input_name(kind)) + " takes only a time, not " +
                       quoted(argument));
    }
    return input;
  }
  if (equals == std::string_view::npos) {
    const char* what = kind == InputKind::kAdc     ? "CODE"
                       : kind == InputKind::kVolts ? "VOLTS"
                                                   : "TEXT";
    throw InputError(std::string(input_name(kind)) + " needs TIME=" + what + ", not " +
                     quoted(argument));
  }
  const std::string_view value = argument.substr(equals + 1);
  if (kind == InputKind::kSend) {
    input.text = parse_text(value);
  } else {
    input.value = kind == InputKind::kAdc ? parse_code(value) : parse_volts(value);
  }
  return input;
}

std::string format_input(const TimedInput& input) {
  std::string line = std::string(input_name(input.kind)) + " " + format_time(input.time);
  switch (input.kind) {
    case InputKind::kPress:
    case InputKind::kRelease:
      break;
    case InputKind::kAdc:
      line += "=" + std::to_string(static_cast<unsigned>(input.value));
      break;
    case InputKind::kVolts:
      line += "=" + format_number(input.value);
      break;
    case InputKind::kSend:
      line += "=" + format_text(input.text);
      break;
  }
  return line;
}

std::vector<TimedInput> parse_scenario(std::istream& in, const std::string& file) {
  std::vector<TimedInput> inputs;
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    std::string_view text = line;
    if (number == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a BOM
    text = trim(text.substr(0, text.find('#')));
    if (text.empty()) continue;
    try {
      const auto space = text.find_first_of(" \t");
      if (space == std::string_view::npos) {
        throw InputError("expected '<input> <time>[=<value>]', got " + quoted(text));
      }
      std::string_view word = text.substr(0, space);
      if (word.starts_with("--")) word.remove_prefix(2);
      InputKind kind;
      if (!parse_input_kind(word, kind)) {
        throw InputError("unknown input " + quoted(word) + " (press, release, adc, volts or send)");
      }
      const std::string_view argument = trim(text.substr(space));
      if (argument.find_first_of(" \t") != std::string_view::npos) {
        throw InputError("one input per line, got " + quoted(text));
      }
      inputs.push_back(parse_input(kind, argument));
    } catch (const InputError& e) {
      throw InputError(file + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  if (in.bad()) throw InputError(file + ": read error");
  return inputs;
}

std::vector<TimedInput> load_scenario(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = read_input_file(path, kMaxScenarioBytes);
  } catch (const FileError& e) {
    throw InputError(e.what());
  }
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  return parse_scenario(in, path);
}

void sort_inputs(std::vector<TimedInput>& inputs) {
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const TimedInput& a, const TimedInput& b) { return a.time < b.time; });
}

}  // namespace sim
