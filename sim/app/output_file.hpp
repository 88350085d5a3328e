// An output of the run (serial text, report, picture, save file) written under a temporary name
// beside its final one and renamed into place only when complete, so a run that fails half-way
// never leaves half a file nor destroys the one from the run before.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

namespace sim::app {

// what() is one line naming the file.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  explicit OutputFile(std::string path);  // throws OutputError if it cannot be created
  ~OutputFile();                          // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return out_; }
  const std::string& path() const { return path_; }
  const std::string& temporary_path() const { return temporary_; }
  // Flushes, closes and renames into place; throws OutputError on any write error.
  void commit();

 private:
  std::string path_;
  std::string temporary_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace sim::app
