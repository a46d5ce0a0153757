/*
 * Measures how long a TCP connect to an allowed host and port takes. The host is lower-cased, and
 * port 0 or a disallowed host is rejected. The host is resolved, and only its first address is
 * tried with a non-blocking connect, polled until the clamped deadline. The result is the elapsed
 * milliseconds, or nullopt on any failure.
 */
#include "lib/ping.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kestrun/allowlist.h"

namespace kestrun::desktop {

std::chrono::milliseconds clamp_probe_timeout(std::uint64_t requested_ms) {
  // For example, 50 becomes 100 ms and 60000 becomes 10000 ms.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(requested_ms, 100, 10000));
}

std::optional<std::uint64_t> probe_connect_ms(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  // The entry and its address are copied out, because ai_addr points into the list that
  // freeaddrinfo releases.
  const addrinfo first = *found;
  sockaddr_storage addr{};
  std::memcpy(&addr, first.ai_addr, first.ai_addrlen);
  const socklen_t addr_len = first.ai_addrlen;
  ::freeaddrinfo(found);

  // The clock starts before the socket is created, so setup time counts toward both the deadline
  // and the result.
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::socket(first.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::uint64_t> result;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), addr_len);
  bool connected = rc == 0;
  // Any immediate failure other than EINPROGRESS leaves the result empty.
  if (!connected && errno == EINPROGRESS) {
    const auto deadline = start + timeout;
    for (;;) {
      // Rounded up, so the wait is never shorter than the time-out.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      rc = ::poll(&p, 1, static_cast<int>(left.count()));
      // A poll time-out or an interrupt loops back to recompute the remaining time; once none is
      // left the loop ends unconnected.
      if (rc == 0 || (rc < 0 && errno == EINTR)) continue;
      if (rc == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        // A writable socket can still have failed to connect, so SO_ERROR decides.
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
      break;
    }
  }
  if (connected) {
    const auto took = std::chrono::steady_clock::now() - start;
    result = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  }
  ::close(fd);
  return result;
}

std::optional<std::uint64_t> ping(std::string host, std::uint16_t port, std::uint64_t timeout_ms,
                                  const AllowPredicate& allowed) {
  // Only ASCII letters are lowered before the allow check.
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (port == 0 || !allowed(host)) return std::nullopt;
  return probe_connect_ms(host, port, clamp_probe_timeout(timeout_ms));
}

}  // namespace kestrun::desktop

namespace kestrun::desktop {

// The default allow check defers to the shared server allowlist.
bool ping_target_allowed(const std::string& host) { return allowlist::server_allowed(host); }

}  // namespace kestrun::desktop
