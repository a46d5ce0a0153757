/*
 * Connects a socket within a time limit. A connect that reports EINPROGRESS is waited on with poll
 * until the deadline, and its outcome is then read from SO_ERROR.
 */
#include "kestrun/posix/connect.h"

#include <poll.h>

#include <cerrno>

namespace kestrun::posix {

bool connect_within(int fd, const sockaddr* addr, socklen_t addr_len,
                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (::connect(fd, addr, addr_len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  for (;;) {
    // Rounded up, so 0.4 ms left polls for 1 ms instead of 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    // A poll timeout or an interruption loops back, and the deadline check then ends the loop.
    if (rc == 0 || (rc < 0 && errno == EINTR)) continue;
    if (rc < 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    // Being writable does not mean connected: SO_ERROR holds the connect result.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
}

}  // namespace kestrun::posix
