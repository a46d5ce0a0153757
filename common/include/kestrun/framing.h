#pragma once
// Line framing on the helper socket, shared by the helper's connection threads and the
// desktop's client: one JSON text per line, "\n" ends it, one "\r" before it is dropped, and a
// line may be at most 16384 bytes with its "\n".

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::framing {

inline constexpr std::size_t kMaxLine = 16384;  // "\n" included
inline constexpr std::size_t kReadBuffer = 8192;

enum class LineStatus {
  kLine,       // a complete line, without its "\n" and "\r"
  kClosed,     // the peer closed before sending anything
  kTooLong,    // kMaxLine + 1 bytes arrived without the line being complete within kMaxLine
  kCut,        // the peer closed in the middle of a line
  kNotUtf8,    // the line is not valid UTF-8
  kReadError,  // read failed (errno in LineResult::error_number; EAGAIN or ETIMEDOUT for a
               // time-out)
};

struct LineResult {
  LineStatus status = LineStatus::kClosed;
  std::string line;
  int error_number = 0;
};

// Reads lines from a descriptor it does not own, through a buffer of kReadBuffer bytes; bytes
// after a line's "\n" stay buffered for the next call. Reads interrupted by a signal are retried.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // With `limit`, the whole line must arrive within it, however slowly its bytes come; past it
  // the result is kReadError with ETIMEDOUT.
  LineResult read_line(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Bytes already read past the last line returned.
  bool has_buffered() const { return begin_ != end_; }

 private:
  int fd_;
  char buffer_[kReadBuffer];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text);

// Writes all of `data`; a closed peer is a failed write, never SIGPIPE. Returns 0 or an errno.
int write_all(int fd, std::string_view data);

}  // namespace kestrun::framing
