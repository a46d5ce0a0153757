/*
 * Measures how long a TCP connect to an allowed host takes. ping lower-cases the host and turns
 * away port 0, or a host the predicate refuses, before any lookup or traffic. It then clamps the
 * time-out, and probe_connect_ms resolves the host and times a connect to the first address found.
 * Every failure, from resolution to a connect that does not finish in time, comes back as nullopt
 * rather than an error.
 */
#include "net/ping.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "kestrun/allowlist.h"
#include "kestrun/posix/connect.h"
#include "kestrun/posix/fd.h"

namespace kestrun::desktop {

std::chrono::milliseconds clamp_probe_timeout(std::uint64_t requested_ms) {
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
  // The first entry is copied out, and its address goes into sockaddr_storage, which fits any
  // family, because freeaddrinfo below frees the list these point into.
  const addrinfo first = *found;
  sockaddr_storage addr{};
  std::memcpy(&addr, first.ai_addr, first.ai_addrlen);
  const socklen_t addr_len = first.ai_addrlen;
  ::freeaddrinfo(found);

  // The clock starts before the socket is created, so the measured time covers socket creation as
  // well as the connect.
  const auto start = std::chrono::steady_clock::now();
  const posix::Fd fd(::socket(first.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  if (!posix::connect_within(fd.get(), reinterpret_cast<const sockaddr*>(&addr), addr_len,
                             timeout)) {
    return std::nullopt;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

std::optional<std::uint64_t> ping(std::string host, std::uint16_t port, std::uint64_t timeout_ms,
                                  const AllowPredicate& allowed) {
  // The lower-casing is ASCII only, so the predicate sees "LOCALHOST" as "localhost"; other bytes
  // pass unchanged.
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (port == 0 || !allowed(host)) return std::nullopt;
  return probe_connect_ms(host, port, clamp_probe_timeout(timeout_ms));
}

}  // namespace kestrun::desktop

namespace kestrun::desktop {

bool ping_target_allowed(const std::string& host) { return allowlist::server_allowed(host); }

}  // namespace kestrun::desktop
