#pragma once
// The engine's configuration for one session: the TUN interface (layout::kTunName) routing
// everything into the outbound (or WireGuard endpoint) tagged "proxy", DNS through the tunnel, and
// a local control interface guarded by a per-session secret.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "kestrun/wire.h"

namespace kestrun::helper {

// What allow-LAN keeps out of the tunnel, in the configuration's order.
inline constexpr std::string_view kLanRanges[] = {
    "10.0.0.0/8",    "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16",
    "100.64.0.0/10", "fc00::/7",      "fe80::/10"};
// The TUN interface's IPv4 address (without its prefix) and the DNS server reached through it.
inline constexpr std::string_view kTunAddress4 = "172.19.0.1";
inline constexpr std::string_view kTunnelDns = "1.1.1.1";

// Objects are std::map, so every object's keys come out in ascending byte order.
nlohmann::json build_config(const wire::Tunnel& tunnel, std::uint16_t control_port,
                            std::string_view control_secret);

// Two-space indentation, ": " after keys, no final newline; texts escaped like wire answers.
std::string render_config(const nlohmann::json& value);

}  // namespace kestrun::helper
