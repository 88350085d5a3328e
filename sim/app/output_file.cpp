#include "sim/app/output_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim::app {

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temporary_(path_ + ".tmp" + std::to_string(getpid())) {
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) throw OutputError(path_ + ": cannot write (" + std::strerror(errno) + ")");
}

OutputFile::~OutputFile() {
  if (committed_) return;
  out_.close();
  std::remove(temporary_.c_str());
}

void OutputFile::commit() {
  out_.flush();
  const bool written = bool(out_);
  out_.close();
  if (!written || out_.fail()) throw OutputError(path_ + ": write error");
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw OutputError(path_ + ": cannot write (" + std::strerror(errno) + ")");
  }
  committed_ = true;
}

}  // namespace sim::app
