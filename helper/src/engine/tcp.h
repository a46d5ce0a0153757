#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kestrun/posix/fd.h"

namespace kestrun::helper {

using posix::Fd;

// A TCP connection to ipv4:port, given up after `connect_timeout`; reads and writes then time
// out after `io_timeout` each. An invalid Fd on any failure.
Fd tcp_connect(std::string_view ipv4, std::uint16_t port, std::chrono::milliseconds connect_timeout,
               std::chrono::milliseconds io_timeout);

// The socket listening on 127.0.0.1:port (TCP) is one of `pid`'s open descriptors: its inode,
// read from /proc/net/tcp, is among the process's /proc/<pid>/fd links. The engine's group, when
// it has one of its own, is what lets the helper look without CAP_SYS_PTRACE.
bool listener_is_engine(std::uint16_t port, pid_t pid, std::optional<gid_t> engine_gid);

}  // namespace kestrun::helper
