/*
 * Encodes and decodes the JSON request and answer messages. A request is hello, status, disconnect
 * or connect with a tunnel, and an answer carries ok, an optional error and an optional status.
 * Parsing goes through parse_strict_json and then decoders that throw DecodeError on the first
 * missing or mistyped member, which parse_with and decode_with turn into nullopt plus a message.
 * Rendering builds the text by hand in the shapes the decoders read, escaping every text through
 * append_json_string.
 */
#include "kestrun/wire.h"

#include <array>
#include <limits>

#include "kestrun/strict_json.h"

namespace kestrun::wire {
namespace {

using json = nlohmann::json;

// Thrown only inside this file while decoding; parse_* turn it into an error value.
struct DecodeError {
  // Becomes the text written to the caller's error.
  std::string message;
};

// Marked noreturn, so decode_engine and decode_request can end with it and need no return after
// it.
[[noreturn]] void refuse(std::string message) { throw DecodeError{std::move(message)}; }

// Callers check that object is an object before calling.
const json& member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) refuse(std::string("missing member \"") + name + "\"");
  return *it;
}

const json& object_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_object()) refuse(std::string("\"") + name + "\" is not an object");
  return value;
}

std::string text_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_string()) refuse(std::string("\"") + name + "\" is not a text");
  return value.get<std::string>();
}

bool bool_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_boolean()) refuse(std::string("\"") + name + "\" is not a boolean");
  return value.get<bool>();
}

// Only plain non-negative integer literals count: a sign, a fraction or an exponent is refused.
std::uint64_t unsigned_value(const json& value, const char* name, std::uint64_t max) {
  // max bounds each field. Trace: a port of 65536 fails here before any cast.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
    refuse(std::string("\"") + name + "\" is not an unsigned number in range");
  }
  return value.get<std::uint64_t>();
}

std::uint64_t unsigned_member(const json& object, const char* name, std::uint64_t max) {
  return unsigned_value(member(object, name), name, max);
}

std::optional<std::uint64_t> optional_unsigned_member(const json& object, const char* name) {
  const json& value = member(object, name);
  // An optional member must still be present. Trace: "connected_at":null gives nullopt, while a
  // missing connected_at is refused.
  if (value.is_null()) return std::nullopt;
  return unsigned_value(value, name, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> optional_text_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) refuse(std::string("\"") + name + "\" is not a text or null");
  return value.get<std::string>();
}

std::uint16_t port_member(const json& object) {
  // Capped at 65535, so the cast to 16 bits cannot wrap. Port 0 passes.
  return static_cast<std::uint16_t>(unsigned_member(object, "port", 65535));
}

// The tag selects which members are read, and any other members in the object are ignored.
Engine decode_engine(const json& object) {
  const std::string tag = text_member(object, "engine");
  if (tag == "wireguard") {
    return Wireguard{text_member(object, "private_key"), text_member(object, "address"),
                     text_member(object, "address6"),    text_member(object, "server_public"),
                     text_member(object, "server"),      port_member(object)};
  }
  if (tag == "hysteria2") {
    return Hysteria2{text_member(object, "server"), port_member(object),
                     text_member(object, "password"), text_member(object, "sni")};
  }
  if (tag == "reality") {
    return Reality{text_member(object, "server"),     port_member(object),
                   text_member(object, "uuid"),       text_member(object, "flow"),
                   text_member(object, "sni"),        text_member(object, "fingerprint"),
                   text_member(object, "public_key"), text_member(object, "short_id")};
  }
  refuse("unknown engine");
}

Tunnel decode_tunnel(const json& object) {
  if (!object.is_object()) refuse("tunnel is not an object");
  // The two flags start false and are read afterwards, so an engine error is reported before a
  // missing allow_lan.
  Tunnel tunnel{decode_engine(object_member(object, "engine")), false, false};
  tunnel.allow_lan = bool_member(object, "allow_lan");
  tunnel.kill_switch = bool_member(object, "kill_switch");
  return tunnel;
}

Request decode_request(const json& value) {
  if (!value.is_object()) refuse("request is not an object");
  // Members beside "cmd" are ignored for hello, status and disconnect.
  const std::string cmd = text_member(value, "cmd");
  if (cmd == "hello") return Request{Request::Hello{}};
  if (cmd == "status") return Request{Request::Status{}};
  if (cmd == "disconnect") return Request{Request::Disconnect{}};
  if (cmd == "connect")
    return Request{Request::Connect{decode_tunnel(object_member(value, "tunnel"))}};
  refuse("unknown cmd");
}

Status decode_status(const json& object) {
  Status status;
  status.version = text_member(object, "version");
  status.protocol = static_cast<std::uint32_t>(
      unsigned_member(object, "protocol", std::numeric_limits<std::uint32_t>::max()));
  auto state = parse_state(text_member(object, "state"));
  if (!state) refuse("unknown state");
  status.state = *state;
  status.rx_bytes = unsigned_member(object, "rx_bytes", std::numeric_limits<std::uint64_t>::max());
  status.tx_bytes = unsigned_member(object, "tx_bytes", std::numeric_limits<std::uint64_t>::max());
  status.handshake_age_sec = optional_unsigned_member(object, "handshake_age_sec");
  status.connected_at = optional_unsigned_member(object, "connected_at");
  status.error = optional_text_member(object, "error");
  status.start_ms = optional_unsigned_member(object, "start_ms");
  status.first_answer_ms = optional_unsigned_member(object, "first_answer_ms");
  return status;
}

Response decode_response(const json& value) {
  if (!value.is_object()) refuse("answer is not an object");
  Response response;
  response.ok = bool_member(value, "ok");
  // Both members may be absent, but when present they must have the right type. Trace:
  // "error":null is refused.
  if (value.contains("error")) response.error = text_member(value, "error");
  if (value.contains("status")) response.status = decode_status(object_member(value, "status"));
  return response;
}

// Returns the decoded value, or nullopt with the DecodeError message or another exception's what()
// in error.
template <typename T, typename Decode>
std::optional<T> decode_with(const json& value, std::string* error, Decode decode) {
  try {
    return decode(value);
  } catch (const DecodeError& e) {
    if (error) *error = e.message;
  } catch (const std::exception& e) {  // nlohmann type errors cannot happen after the checks
    if (error) *error = e.what();
  }
  return std::nullopt;
}

template <typename T, typename Decode>
std::optional<T> parse_with(std::string_view text, std::string* error, Decode decode) {
  // A failed parse has already written its own message into error.
  auto value = parse_strict_json(text, error);
  if (!value) return std::nullopt;
  return decode_with<T>(*value, error, decode);
}

// The key is written without escaping, and every caller here passes a fixed literal.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// Used for every member after the first, hence the leading comma.
void append_text_member(std::string& out, std::string_view key, std::string_view text) {
  out += ',';
  append_key(out, key);
  append_json_string(out, text);
}

void append_number_member(std::string& out, std::string_view key, std::uint64_t value) {
  out += ',';
  append_key(out, key);
  out += std::to_string(value);
}

void append_optional_number(std::string& out, std::string_view key,
                            const std::optional<std::uint64_t>& value) {
  out += ',';
  append_key(out, key);
  // An empty value is written as null, the form optional_unsigned_member reads back as nullopt.
  out += value ? std::to_string(*value) : "null";
}

// Writes the tag from engine_name first, then that engine's members in a fixed order.
void append_engine(std::string& out, const Engine& engine) {
  out += "{\"engine\":";
  append_json_string(out, engine_name(engine));
  if (const auto* wg = std::get_if<Wireguard>(&engine)) {
    append_text_member(out, "private_key", wg->private_key);
    append_text_member(out, "address", wg->address);
    append_text_member(out, "address6", wg->address6);
    append_text_member(out, "server_public", wg->server_public);
    append_text_member(out, "server", wg->server);
    append_number_member(out, "port", wg->port);
  } else if (const auto* hy = std::get_if<Hysteria2>(&engine)) {
    append_text_member(out, "server", hy->server);
    append_number_member(out, "port", hy->port);
    append_text_member(out, "password", hy->password);
    append_text_member(out, "sni", hy->sni);
  } else if (const auto* re = std::get_if<Reality>(&engine)) {
    append_text_member(out, "server", re->server);
    append_number_member(out, "port", re->port);
    append_text_member(out, "uuid", re->uuid);
    append_text_member(out, "flow", re->flow);
    append_text_member(out, "sni", re->sni);
    append_text_member(out, "fingerprint", re->fingerprint);
    append_text_member(out, "public_key", re->public_key);
    append_text_member(out, "short_id", re->short_id);
  }
  out += '}';
}

void append_tunnel(std::string& out, const Tunnel& tunnel) {
  // The engine object is nested under "engine" and holds its own "engine" tag, as in
  // {"engine":{"engine":"reality",...},"allow_lan":...}.
  out += "{\"engine\":";
  append_engine(out, tunnel.engine);
  out += ",\"allow_lan\":";
  out += tunnel.allow_lan ? "true" : "false";
  out += ",\"kill_switch\":";
  out += tunnel.kill_switch ? "true" : "false";
  out += '}';
}

void append_status(std::string& out, const Status& s) {
  out += "{\"version\":";
  append_json_string(out, s.version);
  append_number_member(out, "protocol", s.protocol);
  append_text_member(out, "state", state_text(s.state));
  append_number_member(out, "rx_bytes", s.rx_bytes);
  append_number_member(out, "tx_bytes", s.tx_bytes);
  append_optional_number(out, "handshake_age_sec", s.handshake_age_sec);
  append_optional_number(out, "connected_at", s.connected_at);
  // error is always written, as null when empty, because decode_status requires the member.
  out += ",\"error\":";
  if (s.error) {
    append_json_string(out, *s.error);
  } else {
    out += "null";
  }
  append_optional_number(out, "start_ms", s.start_ms);
  append_optional_number(out, "first_answer_ms", s.first_answer_ms);
  out += '}';
}

}  // namespace

std::string_view engine_name(const Engine& engine) {
  // Indexed by the variant's alternative index, so this order must follow Engine's alternatives
  // and match decode_engine's tags.
  static constexpr std::array<std::string_view, 3> kNames{"wireguard", "hysteria2", "reality"};
  return kNames[engine.index()];
}

std::string_view state_text(TunnelState state) {
  switch (state) {
    case TunnelState::kDown:
      return "down";
    case TunnelState::kConnecting:
      return "connecting";
    case TunnelState::kUp:
      return "up";
    case TunnelState::kDisconnecting:
      return "disconnecting";
  }
  // Each of the four states returns above. Only a value outside the enum reaches this line.
  return "down";
}

// Searches through state_text, so the names for parsing and rendering cannot drift apart.
std::optional<TunnelState> parse_state(std::string_view text) {
  for (auto state : {TunnelState::kDown, TunnelState::kConnecting, TunnelState::kUp,
                     TunnelState::kDisconnecting}) {
    if (state_text(state) == text) return state;
  }
  return std::nullopt;
}

std::optional<Request> parse_request(std::string_view text, std::string* error) {
  return parse_with<Request>(text, error, decode_request);
}

std::optional<Response> parse_response(std::string_view text, std::string* error) {
  return parse_with<Response>(text, error, decode_response);
}

// Decodes a tunnel from a value that has already been parsed, reporting a failure through error.
std::optional<Tunnel> read_tunnel(const json& value, std::string* error) {
  return decode_with<Tunnel>(value, error, decode_tunnel);
}

std::string render_request(const Request& request) {
  std::string out = "{\"cmd\":";
  std::visit(
      [&out](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        // The final branch writes the connect command followed by its tunnel.
        if constexpr (std::is_same_v<T, Request::Hello>) {
          out += "\"hello\"";
        } else if constexpr (std::is_same_v<T, Request::Status>) {
          out += "\"status\"";
        } else if constexpr (std::is_same_v<T, Request::Disconnect>) {
          out += "\"disconnect\"";
        } else {
          out += "\"connect\",\"tunnel\":";
          append_tunnel(out, r.tunnel);
        }
      },
      request.value);
  out += '}';
  return out;
}

std::string render_status(const Status& status) {
  std::string out;
  out.reserve(256);
  append_status(out, status);
  return out;
}

std::string render_tunnel(const Tunnel& tunnel) {
  std::string out;
  append_tunnel(out, tunnel);
  return out;
}

std::string render_response(const Response& response) {
  std::string out;
  out.reserve(128);
  out += "{\"ok\":";
  out += response.ok ? "true" : "false";
  // Each of the two is written only when set, matching the contains checks in decode_response.
  if (response.error) append_text_member(out, "error", *response.error);
  if (response.status) {
    out += ",\"status\":";
    append_status(out, *response.status);
  }
  out += '}';
  return out;
}

// Escapes the quote, the backslash and every byte below 0x20. All other bytes, including those
// above 0x7f, are copied unchanged, so UTF-8 text passes through as it is.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Switches on the char while the range test uses the unsigned byte, so bytes above 0x7f match
    // no case and are copied.
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Returns the text quoted and escaped, as a new string.
std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace kestrun::wire
