// Reports of things the chip would do silently (an unmodelled register, a write to a gated
// peripheral, a store to flash). Each distinct report is kept once; tests read them back and the
// command line prints them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Diagnostics {
 public:
  // Records `message` the first time `key` is seen; later reports with the same key are dropped.
  void report_once(const std::string& key, const std::string& message) {
    if (!seen_.insert(key).second) return;
    messages_.push_back(message);
    if (echo_) std::fprintf(stderr, "nivara-sim: %s\n", message.c_str());
  }
  // Convenience for register-level reports: "<model>+0x<offset>: <what>".
  void report_register(const char* model, std::uint32_t offset, const std::string& what) {
    char key[96];
    std::snprintf(key, sizeof key, "%s+0x%03x: ", model, static_cast<unsigned>(offset));
    report_once(key + what, key + what);
  }

  const std::vector<std::string>& messages() const { return messages_; }
  void clear() {
    seen_.clear();
    messages_.clear();
  }
  void set_echo(bool echo) { echo_ = echo; }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> messages_;
  bool echo_ = false;
};

}  // namespace sim
