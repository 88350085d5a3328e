#include "sim/io/trace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// The temporary paths a signal handler may have to remove: fixed storage, no allocation.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kTempNameStem = 200;
std::array<std::array<char, kPathMax>, kSlots> g_temp_paths{};
std::array<std::atomic<bool>, kSlots> g_slot_used{};

int claim_slot(const std::string& path) {
  if (path.size() >= kPathMax) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (g_slot_used[i].load()) continue;
    std::memcpy(g_temp_paths[i].data(), path.c_str(), path.size() + 1);
    g_slot_used[i].store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) g_slot_used[static_cast<std::size_t>(slot)].store(false);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is followed, so the trace replaces the file it names, not the link.
std::string resolved(const std::string& target) {
  std::string path = target;
  for (int depth = 0; depth < 40; ++depth) {
    char link[kPathMax];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) return path;
    const std::string next(link, static_cast<std::size_t>(n));
    path = next.starts_with("/") ? next : folder_of(path) + next;
  }
  return path;
}

}  // namespace

TraceFile::Buffer::Buffer(int fd) : fd_(fd), space_(64 * 1024) {
  setp(space_.data(), space_.data() + space_.size());
}

bool TraceFile::Buffer::flush_all() {
  const char* data = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  while (left > 0 && error_ == 0) {
    const ssize_t n = write(fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  setp(space_.data(), space_.data() + space_.size());
  return error_ == 0;
}

TraceFile::Buffer::int_type TraceFile::Buffer::overflow(int_type c) {
  if (!flush_all()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int TraceFile::Buffer::sync() {
  return flush_all() ? 0 : -1;
}

TraceFile::TraceFile(std::string target) : target_(std::move(target)) {
  const auto fail = [&](int error) {
    throw FileError(target_ + ": cannot write (" + std::strerror(error) + ")");
  };
  if (target_.empty()) throw FileError("empty file name");
  const std::string real = resolved(target_);
  struct stat info {};
  mode_t mode = 0666;
  if (stat(real.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
      throw FileError(target_ + ": cannot write (not a regular file; traces go to files)");
    }
    // Replacing goes by the folder's permission; a file the user may not write stays refused.
    if (access(real.c_str(), W_OK) != 0) fail(errno);
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  // ".NAME.XXXXXX" beside the target, NAME cut short so that the temporary name stays within
  // the 255 bytes a file name may have.
  std::string pattern = folder_of(real) + "." + name_of(real).substr(0, kTempNameStem) + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  temp_ = pattern;
  slot_ = claim_slot(temp_);
  target_real_ = real;
  fchmod(fd_, mode);
  buffer_ = std::make_unique<Buffer>(fd_);
  stream_.rdbuf(buffer_.get());
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
  release_slot(slot_);
}

std::string TraceFile::error() const {
  const int error = buffer_ && buffer_->error() ? buffer_->error() : close_error_;
  if (error == 0) return "";
  return target_ + ": write error (" + std::strerror(error) + ")";
}

bool TraceFile::finish() {
  if (fd_ < 0) return error().empty();
  stream_.flush();
  buffer_->flush_all();
  if (close(fd_) != 0 && close_error_ == 0) close_error_ = errno;
  fd_ = -1;
  return error().empty();
}

bool TraceFile::publish() {
  if (temp_.empty()) return error().empty();
  if (!error().empty()) return false;
  if (rename(temp_.c_str(), target_real_.c_str()) != 0) {
    close_error_ = errno;
    return false;
  }
  temp_.clear();
  release_slot(slot_);
  slot_ = -1;
  return true;
}

std::string TraceFile::resolve_links(const std::string& path) {
  return resolved(path);
}

void TraceFile::discard_all_from_signal() {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (g_slot_used[i].load()) unlink(g_temp_paths[i].data());
  }
}

}  // namespace sim
