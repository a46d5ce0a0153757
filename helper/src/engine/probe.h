#pragma once
// Reachability: can a small HTTP request leave the machine and get an answer?

#include <cstdint>
#include <string_view>

#include "kestrun/deployment.h"

namespace kestrun::helper {

// Connects to ipv4:port (3 s), sends a GET of /cdn-cgi/trace and succeeds when the first five
// bytes of the answer are "HTTP/".
bool probe(std::string_view ipv4 = deployment::kProbeTargetIpv4,
           std::uint16_t port = deployment::kProbeTargetPort);

}  // namespace kestrun::helper
