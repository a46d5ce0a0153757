#pragma once
// The engine's configuration for one session: a TUN interface kestrun0 routing everything into
// the outbound (or WireGuard endpoint) tagged "proxy", DNS through the tunnel, and a local control
// interface guarded by a per-session secret.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "kestrun/wire.h"

namespace kestrun::helper {

// Objects are std::map, so every object's keys come out in ascending byte order.
nlohmann::json build_config(const wire::Tunnel& tunnel, std::uint16_t control_port,
                            std::string_view control_secret);

// Two-space indentation, ": " after keys, no final newline; texts escaped like wire answers.
std::string render_config(const nlohmann::json& value);

}  // namespace kestrun::helper
