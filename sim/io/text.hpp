// Text shown to people on stderr: whatever bytes a user or a file supplied, a message stays one
// printable line of sensible length.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

// An input a user or a file supplied that cannot be taken: what() is the reason, one line;
// scenario errors start with "<file>:<line>: ".
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits a plain decimal ("12", "1.5", ".5", "2.") into its digit runs; false for anything else
// (signs, exponents, "inf" and "nan" included).
bool split_decimal(std::string_view text, std::string_view& whole, std::string_view& fraction);

// `text` with every byte a terminal would act on or misshow escaped as \xNN: C0 and C1 controls
// (newline, CR, escape sequences, NUL included), DEL, bytes that are not valid UTF-8, and the
// characters that reorder or hide text (byte-order mark, bidirectional controls). Valid UTF-8
// letters pass unchanged. Longer than `limit` bytes, the middle gives way to "...".
std::string one_line(std::string_view text, std::size_t limit = 4096);

// A value echoed back in a message: at most `limit` bytes of it, then "..." and its full length.
std::string shortened(std::string_view text, std::size_t limit = 64);

// A value echoed back in a message: shortened, made one line and put in single quotes. Escaped
// when the message is made, not only when printed: what() of an exception stops at a NUL.
std::string quoted(std::string_view text);

}  // namespace sim
