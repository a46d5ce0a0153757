#pragma once
// The service's own servers: the only endpoints a tunnel may lead to and the only targets the
// desktop's latency ping may touch. Values come from the deployment profile.

#include <array>
#include <string_view>

#include "kestrun/deployment.h"

namespace kestrun::allowlist {

struct AllowList {
  std::array<std::string_view, 3> addresses;  // IPv4, lower case
  std::array<std::string_view, 3> hosts;      // host names, lower case
  std::string_view domain;                    // accepted itself and with any sub-domain
};

inline constexpr AllowList kDeployment{
    {deployment::kPlaces[0].ipv4, deployment::kPlaces[1].ipv4, deployment::kPlaces[2].ipv4},
    {deployment::kPlaces[0].host, deployment::kPlaces[1].host, deployment::kPlaces[2].host},
    deployment::kServiceDomain};

// Four decimal numbers 0-255 joined by ".", no sign, no leading zero, at most 15 characters.
bool is_ipv4(std::string_view text);

// An IPv4 address, or 1-253 characters of at least two labels (1-63 letters, digits and "-",
// no "-" at either end), the last label at least two letters.
bool is_host_name(std::string_view text);

// Exact entry or the domain itself (ASCII case ignored), or a well-formed sub-domain of it.
bool server_allowed(std::string_view server, const AllowList& list = kDeployment);

}  // namespace kestrun::allowlist
