#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrun::desktop {

// The requested time-out limited to 100..10000 ms.
std::chrono::milliseconds clamp_probe_timeout(std::uint64_t requested_ms);

// Resolves host:port with the system resolver, takes the first address only, and times a TCP
// connect to it; nullopt when it cannot be resolved, is refused, unreachable or too slow.
std::optional<std::uint64_t> probe_connect_ms(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds timeout);

// Server check with the shell's copy of the allow-list (after lower-casing).
bool ping_target_allowed(const std::string& host);

using AllowPredicate = std::function<bool(const std::string&)>;

// The `ping` command: hosts outside the allow-list and port 0 get nullopt with no traffic at all.
std::optional<std::uint64_t> ping(std::string host, std::uint16_t port, std::uint64_t timeout_ms,
                                  const AllowPredicate& allowed = ping_target_allowed);

}  // namespace kestrun::desktop
