#include "sim/io/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string size_text(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::vector<std::uint8_t> read_input_file(const std::string& path, std::size_t limit) {
  if (path.empty()) throw FileError("empty file name");
  const auto fail = [&](const std::string& problem) -> FileError {
    return FileError(path + ": " + problem);
  };
  const auto system_error = [&](const char* what) {
    return fail(std::string(what) + " (" + std::strerror(errno) + ")");
  };
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    if (errno == EISDIR) throw fail("is a directory");
    throw system_error("cannot open");
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0) throw system_error("cannot read");
  if (!S_ISREG(info.st_mode)) throw fail(kind_of(info.st_mode));
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    throw fail("too large (" + std::to_string(info.st_size) + " bytes; the limit is " +
               size_text(limit) + ")");
  }
  // The size is only a hint: the file may grow or shrink while it is read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (bytes.size() > limit) {
        throw fail("too large (more than " + std::to_string(limit) + " bytes; the limit is " +
                   size_text(limit) + ")");
      }
      bytes.resize(std::min(limit + 1, bytes.size() + 64 * 1024));
    }
    const ssize_t n = read(file.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_error("read error");
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return bytes;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace sim
