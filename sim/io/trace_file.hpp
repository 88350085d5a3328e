// An output file written in one piece: the bytes go to a temporary file beside the target, which
// replaces the target only when commit() says the output is complete. Until then the target (if
// it exists) is untouched, and a failed or abandoned output leaves nothing behind.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "sim/io/input_file.hpp"

namespace sim {

class TraceFile {
 public:
  // Creates the temporary file for `target`. Throws FileError ("<target>: cannot write (reason)")
  // when the target is a directory or not a regular file, or its folder takes no new file.
  explicit TraceFile(std::string target);
  ~TraceFile();  // without commit(): the temporary file is removed
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  std::ostream& stream() { return stream_; }
  const std::string& target() const { return target_; }

  // The first write error as one line ("<target>: write error (reason)"), or "" while none.
  std::string error() const;
  // Flushes, closes and renames the temporary file over the target; false (with error() set) if
  // any write failed, and then the temporary file is removed instead.
  bool commit() { return finish() && publish(); }
  // The two halves of commit(), for outputs that must replace their targets together or not at
  // all: finish() flushes and closes (false, with error() set, if a write failed); publish()
  // renames the finished file over the target.
  bool finish();
  bool publish();

  // `path` with symbolic links followed, also a link whose target does not exist yet (the file
  // an output would replace).
  static std::string resolve_links(const std::string& path);

  // From a signal handler: removes the temporary file of every uncommitted trace. Only
  // async-signal-safe calls.
  static void discard_all_from_signal();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd);
    int error() const { return error_; }
    bool flush_all();

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    int fd_;
    int error_ = 0;
    std::vector<char> space_;
  };

  std::string target_;
  std::string target_real_;  // the target with symbolic links followed
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // index in the signal handler's table of temporary paths
  int close_error_ = 0;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_{nullptr};
};

}  // namespace sim
