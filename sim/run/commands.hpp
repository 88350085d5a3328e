// The commands a person gives the board from outside a run, in one table: the debugger's
// `monitor` passes its text here, the terminal's keys and the page's controls name a row. Each
// acts through Run::apply, as an input from outside, so a run driven by hand is kept in
// Run::inputs() and can be saved as a scenario.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/run/run.hpp"

namespace sim {

struct BoardCommand {
  const char* name;   // the first word: "volts"
  const char* usage;  // as `monitor help` shows it: "volts V"
  const char* help;   // what it does: "set the potentiometer to V volts"
  bool argument;      // takes the text after the name
  // Acts on the run; returns the reply, each line ending in '\n'.
  std::string (*act)(Run& run, std::string_view argument);
};

std::span<const BoardCommand> board_commands();

// Runs `line` ("volts 1.2") if its first word names a command: the reply, or nothing.
std::optional<std::string> board_command(Run& run, std::string_view line);

// One line per command, each usage after `prefix` ("monitor ") in a column of 24.
std::string board_commands_help(std::string_view prefix);

}  // namespace sim
