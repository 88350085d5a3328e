// Runs a shell command for the tests that drive real programs (nivara-sim, sigrok-cli).
#pragma once

#include <string>

namespace nivara_test {

struct CommandResult {
  int status = -1;  // exit status, or -1 if the command did not exit normally
  std::string out;
  std::string err;
};

// Runs `command` through /bin/sh with stdin from /dev/null.
CommandResult run_command(const std::string& command);
bool have_program(const std::string& name);
std::string read_file(const std::string& path);

}  // namespace nivara_test
