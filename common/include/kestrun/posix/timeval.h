#pragma once

#include <sys/time.h>

#include <chrono>

namespace kestrun::posix {

// For SO_RCVTIMEO and SO_SNDTIMEO.
inline timeval to_timeval(std::chrono::milliseconds ms) {
  return timeval{static_cast<time_t>(ms.count() / 1000),
                 static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

// Both socket time-outs; false (errno set) when either cannot be set.
bool set_io_timeouts(int fd, std::chrono::milliseconds send, std::chrono::milliseconds receive);

}  // namespace kestrun::posix
