/*
 * Line framing over a descriptor. read_line copies bytes up to the first "\n" from a fixed buffer
 * into the result and keeps the rest in buffer_[begin_, end_) for the next call. It caps a line at
 * kMaxLine + 1 bytes, and with a limit it polls before each refill against one deadline for the
 * whole line. valid_utf8 checks the finished line, and write_all sends with MSG_NOSIGNAL, falling
 * back to write when the descriptor is not a socket.
 */
#include "kestrun/framing.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrun::framing {

namespace {

// Waits until `fd` is readable or `deadline` passes: 0, or ETIMEDOUT, or poll's errno.
int wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  while (true) {
    // Rounded up so 0.3 ms left becomes a 1 ms poll rather than 0; waits over a minute go round in
    // 60-second polls.
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (rc > 0) return 0;
    // A poll time-out (rc 0) or EINTR loops back and takes the time left again.
    if (rc < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

LineResult LineReader::read_line(std::optional<std::chrono::milliseconds> limit) {
  constexpr std::size_t kLimit = kMaxLine + 1;
  // Without a limit the deadline is never used.
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  LineResult result;
  std::string& line = result.line;
  while (true) {
    // Bytes left over from an earlier line are used up before any wait or read.
    if (begin_ == end_) {
      if (limit) {
        if (const int e = wait_readable(fd_, deadline); e != 0) {
          result.status = LineStatus::kReadError;
          result.error_number = e;
          return result;
        }
      }
      ssize_t n;
      do {
        n = ::read(fd_, buffer_, sizeof buffer_);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        result.status = LineStatus::kReadError;
        result.error_number = errno;
        return result;
      }
      if (n == 0) {
        // End of file with nothing gathered is a clean close; with part of a line gathered it is a
        // cut.
        result.status = line.empty() ? LineStatus::kClosed : LineStatus::kCut;
        return result;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    // Bounds the copy so the line never exceeds kLimit: with 16380 bytes gathered and 8192
    // buffered, take is 5, and if no "\n" is among them the line reaches 16385 and is too long.
    const std::size_t take = std::min(end_ - begin_, kLimit - line.size());
    const char* start = buffer_ + begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', take));
    const std::size_t used = newline ? static_cast<std::size_t>(newline - start) + 1 : take;
    line.append(start, used);
    begin_ += used;
    // Checked before the newline, so a line of 16385 bytes whose last byte is "\n" is still too
    // long; 16384 with its "\n" passes.
    if (line.size() == kLimit) {
      result.status = LineStatus::kTooLong;
      return result;
    }
    if (newline) break;
  }
  // Drops the "\n"; only one "\r" before it is removed, so "a\r\r" becomes "a\r".
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  result.status = valid_utf8(line) ? LineStatus::kLine : LineStatus::kNotUtf8;
  return result;
}

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t extra;
    // Only the second byte gets a narrowed range; later bytes need only the 10xxxxxx form.
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    // Starting at 0xc2 refuses 0xc0 and 0xc1, which could only write overlong forms; 0xf5 and
    // above fall to the refusal below.
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      if (c == 0xe0) lo = 0xa0;  // overlong
      if (c == 0xed) hi = 0x9f;  // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      if (c == 0xf0) lo = 0x90;  // overlong
      if (c == 0xf4) hi = 0x8f;  // above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut by the end fails: for "\xE2\x82" at the end, two bytes remain while three are
    // needed.
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

int write_all(int fd, std::string_view data) {
  bool socket = true;
  while (!data.empty()) {
    ssize_t n = socket ? ::send(fd, data.data(), data.size(), MSG_NOSIGNAL)
                       : ::write(fd, data.data(), data.size());
    // Tries send first; ENOTSOCK switches to write for pipes and files and retries the same bytes.
    if (n < 0 && errno == ENOTSOCK && socket) {
      socket = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write of zero bytes counts as a closed peer, so the loop cannot spin without progress.
    if (n == 0) return EPIPE;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace kestrun::framing
