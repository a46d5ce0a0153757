#pragma once

#include <sys/socket.h>

#include <chrono>

namespace kestrun::posix {

// Connects a non-blocking socket, waiting at most `timeout` (never less: the wait is rounded up
// to whole milliseconds). True when connected; the socket stays non-blocking.
bool connect_within(int fd, const sockaddr* addr, socklen_t addr_len,
                    std::chrono::milliseconds timeout);

}  // namespace kestrun::posix
