#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::engine_double {

// Where the control interface listens and the bearer secret it demands.
struct ControlSettings {
  std::string host;  // an IPv4 literal
  std::uint16_t port = 0;
  std::string secret;
};

// Either the control settings of an accepted configuration or the first reason it was refused,
// written as "<json path>: <reason>".
struct ShapeResult {
  std::optional<ControlSettings> control;
  std::string error;
};

// Accepts only the configuration shape the helper writes: the fixed root keys, one TUN inbound,
// one proxy (Hysteria2 or VLESS outbound, or a WireGuard endpoint) next to a direct outbound, the
// remote and local DNS servers, the route and the clash API. Unknown keys are refused at every
// level.
ShapeResult check_config(std::string_view text);

}  // namespace kestrun::engine_double
