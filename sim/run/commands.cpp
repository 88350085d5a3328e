#include "sim/run/commands.hpp"

#include <cstdio>
#include <cstdlib>

#include "sim/board/facts.hpp"

namespace sim {
namespace {

std::string press(Run& run, std::string_view) {
  run.apply(TimedInput{0, InputKind::kPress});
  return "B1 pressed\n";
}

std::string release(Run& run, std::string_view) {
  run.apply(TimedInput{0, InputKind::kRelease});
  return "B1 released\n";
}

std::string volts(Run& run, std::string_view argument) {
  const std::string value(argument);
  char* end = nullptr;
  const double volts = std::strtod(value.c_str(), &end);
  if (value.empty() || end == value.c_str() || *end != '\0' || !board::pot_volts_valid(volts)) {
    return "usage: monitor volts V, with V from 0 to 3.3\n";
  }
  run.apply(TimedInput{0, InputKind::kVolts, volts});
  char text[48];
  std::snprintf(text, sizeof text, "potentiometer at %.3f V\n", volts);
  return text;
}

constexpr BoardCommand kCommands[] = {
    {"press", "press", "press B1 (held until release)", false, press},
    {"release", "release", "release B1", false, release},
    {"volts", "volts V", "set the potentiometer to V volts", true, volts},
};

}  // namespace

std::span<const BoardCommand> board_commands() {
  return kCommands;
}

std::optional<std::string> board_command(Run& run, std::string_view line) {
  const std::size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view argument =
      space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  for (const BoardCommand& command : kCommands) {
    if (name != command.name) continue;
    if (!command.argument && space != std::string_view::npos) return std::nullopt;
    return command.act(run, argument);
  }
  return std::nullopt;
}

std::string board_commands_help(std::string_view prefix) {
  std::string help;
  for (const BoardCommand& command : kCommands) {
    char line[160];
    std::snprintf(line, sizeof line, "%-24s%s\n", (std::string(prefix) + command.usage).c_str(),
                  command.help);
    help += line;
  }
  return help;
}

}  // namespace sim
