// Runs a shell command for the tests that drive real programs (nivara-sim, sigrok-cli).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nivara_test {

struct CommandResult {
  int status = -1;  // exit status, or -1 if the command did not exit normally
  std::string out;
  std::string err;
};

// Runs `command` through /bin/sh, as a whole with stdin from /dev/null (pipes inside it work).
CommandResult run_command(const std::string& command);
bool have_program(const std::string& name);
std::string read_file(const std::string& path);
// A path in the test temporary directory unique to the running process (CTest runs each test
// in a process of its own, in parallel, and other checkouts may run the same tests), ending in
// `name`.
std::string temp_path(const std::string& name);
void write_file(const std::string& path, const std::string& text);
// The lines of `text`, without their '\n'.
std::vector<std::string> lines_of(const std::string& text);

// True when `trace` is a whole VCD file: the header up to $enddefinitions, then only value
// changes and timestamps, each a full line, ending with a timestamp line (or the initial values
// of a run that ended at time 0).
bool complete_vcd(const std::string& trace);

// The nivara-sim of this build, and a command line running it with `arguments`.
std::string sim_command(const std::string& arguments);

// Writes a minimal executable: `vectors` at 0x08000000 and Thumb `code` from 0x08000040, one
// PT_LOAD segment, entry at the code. Returns `path`.
std::string write_thumb_image(const std::string& path, const std::vector<std::uint32_t>& vectors,
                              const std::vector<std::uint16_t>& code);
constexpr std::uint32_t kCodeAddress = 0x08000040;

}  // namespace nivara_test
