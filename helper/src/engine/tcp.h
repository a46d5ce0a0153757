#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "kestrun/posix/fd.h"

namespace kestrun::helper {

using posix::Fd;

// A TCP connection to ipv4:port, given up after `connect_timeout`; reads and writes then time
// out after `io_timeout` each. An invalid Fd on any failure.
Fd tcp_connect(std::string_view ipv4, std::uint16_t port, std::chrono::milliseconds connect_timeout,
               std::chrono::milliseconds io_timeout);

}  // namespace kestrun::helper
