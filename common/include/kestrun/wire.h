#pragma once
// The helper socket's records and their JSON form. The helper parses requests and renders
// answers; the desktop renders requests and parses answers. Both sides read strictly: a member
// given twice is an error, members nobody knows are ignored.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kestrun/version.h"

namespace kestrun::wire {

struct Wireguard {
  std::string private_key;
  std::string address;
  std::string address6;
  std::string server_public;
  std::string server;
  std::uint16_t port = 0;
  bool operator==(const Wireguard&) const = default;
};

struct Hysteria2 {
  std::string server;
  std::uint16_t port = 0;
  std::string password;
  std::string sni;
  bool operator==(const Hysteria2&) const = default;
};

struct Reality {
  std::string server;
  std::uint16_t port = 0;
  std::string uuid;
  std::string flow;
  std::string sni;
  std::string fingerprint;
  std::string public_key;
  std::string short_id;
  bool operator==(const Reality&) const = default;
};

using Engine = std::variant<Wireguard, Hysteria2, Reality>;

// The tag text of the engine object ("wireguard", "hysteria2", "reality").
std::string_view engine_name(const Engine& engine);

struct Tunnel {
  Engine engine;
  bool allow_lan = false;
  bool kill_switch = false;
  bool operator==(const Tunnel&) const = default;
};

struct Request {
  struct Hello {
    bool operator==(const Hello&) const = default;
  };
  struct Status {
    bool operator==(const Status&) const = default;
  };
  struct Connect {
    Tunnel tunnel;
    bool operator==(const Connect&) const = default;
  };
  struct Disconnect {
    bool operator==(const Disconnect&) const = default;
  };
  std::variant<Hello, Status, Connect, Disconnect> value;
  bool operator==(const Request&) const = default;
};

enum class TunnelState { kDown, kConnecting, kUp, kDisconnecting };

// "down", "connecting", "up", "disconnecting".
std::string_view state_text(TunnelState state);
std::optional<TunnelState> parse_state(std::string_view text);

struct Status {
  std::string version{kHelperVersion};
  std::uint32_t protocol = kProtocolRevision;
  TunnelState state = TunnelState::kDown;
  std::uint64_t rx_bytes = 0;
  std::uint64_t tx_bytes = 0;
  std::optional<std::uint64_t> handshake_age_sec;
  std::optional<std::uint64_t> connected_at;
  std::optional<std::string> error;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> first_answer_ms;
  bool operator==(const Status&) const = default;
};

// Error codes carried in Response::error.
inline constexpr std::string_view kErrorRequest = "request";
inline constexpr std::string_view kErrorInvalidConfig = "invalid-config";
inline constexpr std::string_view kErrorBackend = "backend";
inline constexpr std::string_view kErrorDenied = "denied";

struct Response {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<Status> status;
  bool operator==(const Response&) const = default;
};

// Parses one request line (surrounding space, tab, CR and LF allowed). On failure returns
// nothing and, when `error` is given, stores a short reason there.
std::optional<Request> parse_request(std::string_view text, std::string* error = nullptr);
std::optional<Response> parse_response(std::string_view text, std::string* error = nullptr);
// Reads a tunnel record that is already JSON (the page's `tunnel_connect` argument); the same
// reading the connect request gets.
std::optional<Tunnel> read_tunnel(const nlohmann::json& value, std::string* error = nullptr);

// Compact JSON, fixed member order, no trailing newline.
std::string render_request(const Request& request);
std::string render_response(const Response& response);
std::string render_status(const Status& status);
std::string render_tunnel(const Tunnel& tunnel);

// Appends `text` as a JSON string literal: `"` and `\` escaped, BS/FF/LF/CR/TAB as their
// two-character escapes, other bytes below 0x20 as \u00xx (lower-case hex), everything else as is.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace kestrun::wire
