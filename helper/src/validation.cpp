/*
 * Checks each field of a tunnel's engine settings against one fixed form before any configuration
 * is built from them. validate dispatches on the engine alternative to the matching check
 * overload. Each overload tests fields in a fixed order and returns the label of the first one
 * that fails. Server names and addresses go to the allow list, while keys, identifiers and
 * passwords are checked here by length and alphabet.
 */
#include "validation.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>

namespace kestrun::helper {
namespace {

constexpr std::array<std::string_view, 8> kFingerprints{
    "chrome", "firefox", "safari", "ios", "android", "edge", "random", "randomized"};
constexpr std::string_view kRealityFlow = "xtls-rprx-vision";

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts exactly five hex groups of 8, 4, 4, 4 and 12 digits in either case, joined by single
// dashes: 36 characters in all. A dash must follow each of the first four groups and the fifth
// group must end the text. A short group, a sixth group or missing dashes all fail.
bool is_uuid(std::string_view text) {
  constexpr std::array<std::size_t, 5> kGroups{8, 4, 4, 4, 12};
  std::size_t start = 0;
  for (std::size_t i = 0; i < kGroups.size(); ++i) {
    const std::size_t end = start + kGroups[i];
    if (end > text.size()) return false;
    for (std::size_t j = start; j < end; ++j) {
      if (!is_hex(text[j])) return false;
    }
    if (i + 1 < kGroups.size()) {
      if (end >= text.size() || text[end] != '-') return false;
      start = end + 1;
    } else if (end != text.size()) {
      return false;
    }
  }
  return true;
}

// Bytes only: C0 controls, DEL, and U+0080-U+009F (C2 80 - C2 9F in UTF-8) are refused.
bool is_password(std::string_view text) {
  // Length is counted in bytes, not characters: 128 two-byte characters pass at 256 bytes, and 129
  // fail at 258.
  if (text.empty() || text.size() > 256) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // A C2 byte followed by 80-9F encodes a C1 control. A C2 in the last position has no following
    // byte to examine and passes.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

// Exactly 43 characters of the URL-safe base64 alphabet, with no '=' padding.
bool is_reality_public_key(std::string_view text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
           return is_alnum(c) || c == '-' || c == '_';
         });
}

// Empty is accepted; otherwise up to 16 hex digits in either case.
bool is_short_id(std::string_view text) {
  return text.size() <= 16 && std::all_of(text.begin(), text.end(), is_hex);
}

bool server_and_port(std::string_view server, std::uint16_t port,
                     const allowlist::AllowList& list) {
  // A port of 0 fails together with the server, under the same "server" label.
  return allowlist::server_allowed(server, list) && port != 0;
}

std::optional<std::string_view> check(const wire::Wireguard& wg, const allowlist::AllowList& list) {
  // Both keys share one label, so the answer does not say which of them failed.
  if (!is_wireguard_key(wg.private_key) || !is_wireguard_key(wg.server_public))
    return "wireguard key";
  if (!allowlist::is_ipv4(wg.address)) return "address";
  if (!wg.address6.empty() && !is_ipv6(wg.address6)) return "address6";
  if (!server_and_port(wg.server, wg.port, list)) return "server";
  return std::nullopt;
}

std::optional<std::string_view> check(const wire::Hysteria2& hy, const allowlist::AllowList& list) {
  if (!server_and_port(hy.server, hy.port, list)) return "server";
  if (!is_password(hy.password)) return "password";
  if (!allowlist::server_allowed(hy.sni, list)) return "sni";
  return std::nullopt;
}

std::optional<std::string_view> check(const wire::Reality& re, const allowlist::AllowList& list) {
  if (!server_and_port(re.server, re.port, list)) return "server";
  if (!is_uuid(re.uuid)) return "uuid";
  if (!re.flow.empty() && re.flow != kRealityFlow) return "flow";
  // Unlike Hysteria2, the Reality SNI need not be an allowed server. It must be a host name and
  // must not be an IPv4 address.
  if (!allowlist::is_host_name(re.sni) || allowlist::is_ipv4(re.sni)) return "sni";
  if (std::find(kFingerprints.begin(), kFingerprints.end(), re.fingerprint) ==
      kFingerprints.end()) {
    return "fingerprint";
  }
  if (!is_reality_public_key(re.public_key)) return "public key";
  if (!is_short_id(re.short_id)) return "short id";
  return std::nullopt;
}

}  // namespace

bool is_wireguard_key(std::string_view text) {
  // Exactly 44 characters: 43 from A-Z, a-z, 0-9, '+' and '/', then a single '=' at the end.
  if (text.size() != 44 || text[43] != '=') return false;
  return std::all_of(text.begin(), text.begin() + 43,
                     [](char c) { return is_alnum(c) || c == '+' || c == '/'; });
}

bool is_ipv6(std::string_view text) {
  // inet_pton takes the standard forms ("::" compression, dotted IPv4 tail) and nothing else:
  // no brackets, zone or prefix length.
  if (text.empty() || text.size() > 45 || text.find('\0') != std::string_view::npos) return false;
  // inet_pton needs a NUL-terminated string, and an embedded NUL would cut the text short there.
  // NULs are therefore refused before copying, and 45 bounds the longest textual form with an IPv4
  // tail.
  const std::string copy(text);
  unsigned char out[16];
  // inet_pton returns 1 only for a valid address; 0 and -1 both count as failure.
  return ::inet_pton(AF_INET6, copy.c_str(), out) == 1;
}

std::optional<std::string_view> validate(const wire::Tunnel& tunnel,
                                         const allowlist::AllowList& list) {
  // The generic lambda picks the check overload by engine alternative. The allow-LAN and
  // kill-switch flags are never examined.
  return std::visit([&list](const auto& engine) { return check(engine, list); }, tunnel.engine);
}

}  // namespace kestrun::helper
