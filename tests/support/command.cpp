#include "support/command.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace nivara_test {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CommandResult run_command(const std::string& command) {
  char err_path[] = "/tmp/nivara-test-stderr-XXXXXX";
  const int fd = mkstemp(err_path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  CommandResult result;
  FILE* pipe = popen(("( " + command + " ) </dev/null 2>" + err_path).c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed: " + command);
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = read_file(err_path);
  std::remove(err_path);
  return result;
}

std::string temp_path(const std::string& name) {
  // CTest runs every test in a process of its own, and other checkouts on the machine may run
  // the same test at the same time: the process id tells them apart (and stays short, since
  // error messages cut long names).
  return testing::TempDir() + "/nivara-" + std::to_string(getpid()) + "-" + name;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string sim_command(const std::string& arguments) {
  return std::string(NIVARA_BINARY_DIR "/nivara-sim ") + arguments;
}

std::string write_thumb_image(const std::string& path, const std::vector<std::uint32_t>& vectors,
                              const std::vector<std::uint16_t>& code) {
  constexpr std::uint32_t kDataOffset = 52 + 32;
  std::vector<std::uint8_t> flash(kCodeAddress - 0x08000000 + 2 * code.size(), 0);
  const auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
  };
  for (std::size_t i = 0; i < vectors.size(); ++i) put(flash, 4 * i, vectors[i], 4);
  for (std::size_t i = 0; i < code.size(); ++i)
    put(flash, kCodeAddress - 0x08000000 + 2 * i, code[i], 2);

  std::vector<std::uint8_t> elf(kDataOffset, 0);
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::copy(std::begin(ident), std::end(ident), elf.begin());
  put(elf, 16, 2, 2);   // ET_EXEC
  put(elf, 18, 40, 2);  // EM_ARM
  put(elf, 20, 1, 4);
  put(elf, 24, kCodeAddress | 1, 4);
  put(elf, 28, 52, 4);
  put(elf, 40, 52, 2);
  put(elf, 42, 32, 2);
  put(elf, 44, 1, 2);
  put(elf, 52, 1, 4);  // PT_LOAD
  put(elf, 56, kDataOffset, 4);
  put(elf, 60, 0x08000000, 4);
  put(elf, 64, 0x08000000, 4);
  put(elf, 68, static_cast<std::uint32_t>(flash.size()), 4);
  put(elf, 72, static_cast<std::uint32_t>(flash.size()), 4);
  put(elf, 76, 5, 4);  // R X
  elf.insert(elf.end(), flash.begin(), flash.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(elf.data()), static_cast<std::streamsize>(elf.size()));
  return path;
}

bool complete_vcd(const std::string& trace) {
  static constexpr std::string_view kHeaderEnd = "$enddefinitions $end\n";
  if (!trace.starts_with("$version") || !trace.ends_with("\n")) return false;
  const auto header = trace.find(kHeaderEnd);
  if (header == std::string::npos) return false;
  std::istringstream body(trace.substr(header + kHeaderEnd.size()));
  std::string line, last;
  bool in_dumpvars = false;
  while (std::getline(body, line)) {
    last = line;
    if (line == "$dumpvars") {
      in_dumpvars = true;
    } else if (line == "$end" && in_dumpvars) {
      in_dumpvars = false;
    } else if (line.size() >= 2 && line[0] == '#') {
      if (line.find_first_not_of("0123456789", 1) != std::string::npos) return false;
    } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
    } else if (line.size() >= 4 && line[0] == 'r' && line.find(' ') != std::string::npos) {
    } else {
      return false;
    }
  }
  return !in_dumpvars && (last.starts_with("#") || last == "$end");
}

bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace nivara_test
