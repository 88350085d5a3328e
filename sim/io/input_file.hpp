// Inputs the tool reads whole (the image, scenario files): regular files only, up to a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// what() is "<file>: <problem>", one line, with the system's reason where there is one.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads all of `path`, which must be a regular file of at most `limit` bytes. The file is opened
// without blocking (a FIFO cannot hang the open) and checked on the open descriptor; a directory,
// FIFO, socket or device, an empty name and a file above the limit give a FileError.
std::vector<std::uint8_t> read_input_file(const std::string& path, std::size_t limit);

// "16 MiB", "512 KiB": a size limit as the README and the messages state it.
std::string size_text(std::size_t bytes);

// True when both paths name one existing file (same device and inode, links followed).
bool same_file(const std::string& a, const std::string& b);

}  // namespace sim
