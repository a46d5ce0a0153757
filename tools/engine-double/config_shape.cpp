/*
 * Checks that a JSON engine configuration has one fixed shape and pulls the control interface
 * settings out of it. The shape is exact: each object has a set list of keys, and each value has a
 * set type. The rest is counted: one TUN inbound, one direct and one proxy (an outbound or a
 * WireGuard endpoint), one "udp" and one "local" DNS server, and two or three route rules. A
 * Checker walks the document in an order the checks need, recording outbound tags and then DNS
 * tags, because later sections must name earlier ones. The first broken rule throws a Refusal;
 * check_config turns that into a "path: reason" text, or returns the parsed ControlSettings.
 */
#include "config_shape.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace kestrun::engine_double {
namespace {

using Json = nlohmann::json;

// Thrown only inside this file; check_config turns it into the refusal text.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Adds the path in front of the reason, for example "outbounds[1].tag: duplicate tag ...", and
// throws it for check_config to catch.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw Refusal(path + ": " + why);
}

// JSON-encodes the text so it is shown quoted and escaped: vless2 becomes "vless2" with the
// quotes.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// An empty path gives the bare key, so root keys read "inbounds" rather than ".inbounds";
// at("route", "final") gives "route.final".
std::string at(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// at("outbounds", 2) gives "outbounds[2]".
std::string at(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// The object must hold every required key, and nothing outside required and optional.
void keys(const Json& value, const std::string& path,
          std::initializer_list<std::string_view> required,
          std::initializer_list<std::string_view> optional = {}) {
  // The root has an empty path, so it is named "(root)" in the message.
  if (!value.is_object()) refuse(path.empty() ? "(root)" : path, "expected an object");
  for (std::string_view key : required) {
    // Required keys are checked before unknown ones, so a missing key is reported even when
    // unknown keys are present too.
    if (!value.contains(key)) refuse(at(path, key), "missing");
  }
  const auto known = [](std::initializer_list<std::string_view> list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
  };
  for (const auto& item : value.items()) {
    if (!known(required, item.key()) && !known(optional, item.key())) {
      refuse(at(path, item.key()), "unknown key");
    }
  }
}

// Precondition: key is present, as keys() or contains() has checked; otherwise object.at throws a
// library exception, not a Refusal. The returned reference points into the document.
const std::string& text(const Json& object, const std::string& path, std::string_view key) {
  const Json& value = object.at(key);
  if (!value.is_string()) refuse(at(path, key), "expected a text");
  return value.get_ref<const std::string&>();
}

bool boolean(const Json& object, const std::string& path, std::string_view key) {
  const Json& value = object.at(key);
  if (!value.is_boolean()) refuse(at(path, key), "expected true or false");
  return value.get<bool>();
}

// Only non-negative integers pass is_number_unsigned; -1, 1.5 and "1500" are refused, as is 70000
// with max 65535. 0 passes.
void whole(const Json& object, const std::string& path, std::string_view key, std::uint64_t max) {
  const Json& value = object.at(key);
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
    refuse(at(path, key), "expected a whole number from 0 to " + std::to_string(max));
  }
}

// An empty array passes; each element must be a text.
void text_array(const Json& object, const std::string& path, std::string_view key) {
  const Json& value = object.at(key);
  if (!value.is_array()) refuse(at(path, key), "expected an array of texts");
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) refuse(at(at(path, key), i), "expected a text");
  }
}

const Json& array(const Json& object, const std::string& path, std::string_view key) {
  const Json& value = object.at(key);
  if (!value.is_array()) refuse(at(path, key), "expected an array");
  return value;
}

// What an outbound or endpoint tag names; the helper writes one of each.
enum class Role { kProxy, kDirect };

// Keeps the tags seen so far in tags_ and dns_, so one Checker checks one document and the order
// of calls in run matters.
class Checker {
 public:
  // Outbounds and endpoints come before dns and route because those name proxy and direct tags;
  // dns comes before route because route names the "local" DNS server.
  ControlSettings run(const Json& root) {
    keys(root, "", {"dns", "experimental", "inbounds", "log", "outbounds", "route"}, {"endpoints"});
    log(root.at("log"));
    const bool excludes_lan = inbounds(root);
    outbounds(root);
    dns(root.at("dns"));
    const bool lan_rule = route(root.at("route"));
    // The two halves must agree: an inbound with route_exclude_address but only two route rules is
    // refused, and so is a third private rule without that key.
    if (excludes_lan != lan_rule) {
      refuse("route.rules", excludes_lan
                                ? "the TUN inbound excludes local ranges but no rule sends "
                                  "private addresses direct"
                                : "a private-address rule without local ranges excluded "
                                  "from the TUN inbound");
    }
    return control(root.at("experimental"));
  }

 private:
  static void log(const Json& value) {
    keys(value, "log", {"level", "timestamp"});
    text(value, "log", "level");
    boolean(value, "log", "timestamp");
  }

  // Returns whether the inbound keeps local ranges out of the tunnel.
  static bool inbounds(const Json& root) {
    // Exactly one inbound, which must be of type "tun".
    const Json& list = array(root, "", "inbounds");
    if (list.size() != 1) refuse("inbounds", "expected exactly one TUN inbound");
    const std::string path = "inbounds[0]";
    const Json& tun = list[0];
    keys(tun, path,
         {"address", "auto_route", "dns_mode", "interface_name", "strict_route", "tag", "type"},
         {"route_exclude_address"});
    if (text(tun, path, "type") != "tun") refuse(at(path, "type"), "expected \"tun\"");
    text_array(tun, path, "address");
    boolean(tun, path, "auto_route");
    text(tun, path, "dns_mode");
    text(tun, path, "interface_name");
    boolean(tun, path, "strict_route");
    text(tun, path, "tag");
    // The key's presence alone decides; an empty exclusion list still counts as excluding local
    // ranges.
    if (!tun.contains("route_exclude_address")) return false;
    text_array(tun, path, "route_exclude_address");
    return true;
  }

  // Each outbound and the optional endpoint register their tag with a role; the counts are taken
  // afterwards, so a hysteria2 outbound plus a WireGuard endpoint makes two proxies and is
  // refused.
  void outbounds(const Json& root) {
    const Json& list = array(root, "", "outbounds");
    for (std::size_t i = 0; i < list.size(); ++i) outbound(list[i], at("outbounds", i));
    if (root.contains("endpoints")) {
      const Json& endpoints = array(root, "", "endpoints");
      if (endpoints.size() != 1) refuse("endpoints", "expected exactly one WireGuard endpoint");
      wireguard(endpoints[0], "endpoints[0]");
    }
    const auto count = [&](Role role) {
      return std::count_if(tags_.begin(), tags_.end(),
                           [&](const auto& t) { return t.second == role; });
    };
    if (count(Role::kDirect) != 1) refuse("outbounds", "expected exactly one direct outbound");
    if (count(Role::kProxy) != 1) {
      refuse("outbounds", "expected exactly one proxy (an outbound or a WireGuard endpoint)");
    }
  }

  void outbound(const Json& value, const std::string& path) {
    // Type is checked first so that the allowed key list can depend on it.
    if (!value.is_object() || !value.contains("type"))
      refuse(path, "expected an object with a type");
    const std::string& type = text(value, path, "type");
    if (type == "direct") {
      keys(value, path, {"tag", "type"});
      tag(value, path, Role::kDirect);
    } else if (type == "hysteria2") {
      keys(value, path, {"password", "server", "server_port", "tag", "tls", "type"});
      server(value, path, "server_port");
      text(value, path, "password");
      const std::string tls = at(path, "tls");
      keys(value.at("tls"), tls, {"alpn", "enabled", "server_name"});
      text_array(value.at("tls"), tls, "alpn");
      boolean(value.at("tls"), tls, "enabled");
      text(value.at("tls"), tls, "server_name");
      tag(value, path, Role::kProxy);
    } else if (type == "vless") {
      keys(value, path, {"flow", "server", "server_port", "tag", "tls", "type", "uuid"});
      server(value, path, "server_port");
      text(value, path, "flow");
      text(value, path, "uuid");
      reality_tls(value.at("tls"), at(path, "tls"));
      tag(value, path, Role::kProxy);
    } else {
      refuse(at(path, "type"), "unsupported outbound type " + quoted(type));
    }
  }

  // A vless outbound's tls object must carry reality and utls sub-objects, each with a fixed key
  // set.
  static void reality_tls(const Json& tls, const std::string& path) {
    keys(tls, path, {"enabled", "reality", "server_name", "utls"});
    boolean(tls, path, "enabled");
    text(tls, path, "server_name");
    const std::string reality = at(path, "reality");
    keys(tls.at("reality"), reality, {"enabled", "public_key", "short_id"});
    boolean(tls.at("reality"), reality, "enabled");
    text(tls.at("reality"), reality, "public_key");
    text(tls.at("reality"), reality, "short_id");
    const std::string utls = at(path, "utls");
    keys(tls.at("utls"), utls, {"enabled", "fingerprint"});
    boolean(tls.at("utls"), utls, "enabled");
    text(tls.at("utls"), utls, "fingerprint");
  }

  // A WireGuard endpoint registers as the proxy, with exactly one peer whose port and keepalive
  // lie in 0 to 65535.
  void wireguard(const Json& value, const std::string& path) {
    if (!value.is_object() || !value.contains("type"))
      refuse(path, "expected an object with a type");
    if (text(value, path, "type") != "wireguard") {
      refuse(at(path, "type"), "expected \"wireguard\"");
    }
    keys(value, path, {"address", "mtu", "peers", "private_key", "tag", "type"});
    text_array(value, path, "address");
    whole(value, path, "mtu", 65535);
    text(value, path, "private_key");
    const Json& peers = array(value, path, "peers");
    if (peers.size() != 1) refuse(at(path, "peers"), "expected exactly one peer");
    const std::string peer = at(path, "peers") + "[0]";
    keys(peers[0], peer,
         {"address", "allowed_ips", "persistent_keepalive_interval", "port", "public_key"});
    text(peers[0], peer, "address");
    text_array(peers[0], peer, "allowed_ips");
    whole(peers[0], peer, "persistent_keepalive_interval", 65535);
    whole(peers[0], peer, "port", 65535);
    text(peers[0], peer, "public_key");
    tag(value, path, Role::kProxy);
  }

  static void server(const Json& value, const std::string& path, std::string_view port_key) {
    text(value, path, "server");
    whole(value, path, port_key, 65535);
  }

  // One tag map covers outbounds and the endpoint, so an endpoint cannot reuse an outbound's tag;
  // emplace returns false for a tag already present.
  void tag(const Json& value, const std::string& path, Role role) {
    const std::string& name = text(value, path, "tag");
    if (!tags_.emplace(name, role).second) refuse(at(path, "tag"), "duplicate tag " + quoted(name));
  }

  // The tag must name an outbound or endpoint with the given role.
  void names(const Json& object, const std::string& path, std::string_view key, Role role) const {
    const std::string& name = text(object, path, key);
    const auto found = tags_.find(name);
    if (found == tags_.end())
      refuse(at(path, key), "no outbound or endpoint is tagged " + quoted(name));
    if (found->second != role) {
      refuse(at(path, key),
             quoted(name) + (role == Role::kProxy ? " is not the proxy" : " is not direct"));
    }
  }

  // Each server is checked by type: "udp" must route through the proxy via detour, "local" has
  // only tag and type. Tags and types are then recorded in dns_.
  void dns(const Json& value) {
    keys(value, "dns", {"final", "servers"});
    const Json& servers = array(value, "dns", "servers");
    for (std::size_t i = 0; i < servers.size(); ++i) {
      const std::string path = at("dns.servers", i);
      const Json& entry = servers[i];
      if (!entry.is_object() || !entry.contains("type"))
        refuse(path, "expected an object with a type");
      const std::string& type = text(entry, path, "type");
      if (type == "udp") {
        keys(entry, path, {"detour", "server", "tag", "type"});
        text(entry, path, "server");
        names(entry, path, "detour", Role::kProxy);
      } else if (type == "local") {
        keys(entry, path, {"tag", "type"});
      } else {
        refuse(at(path, "type"), "unsupported DNS server type " + quoted(type));
      }
      const std::string& name = text(entry, path, "tag");
      if (dns_.contains(name)) refuse(at(path, "tag"), "duplicate tag " + quoted(name));
      // At most one server per type, so together with the size check below there is exactly one
      // "udp" and one "local".
      if (std::any_of(dns_.begin(), dns_.end(), [&](const auto& d) { return d.second == type; })) {
        refuse(path, "a second " + quoted(type) + " server");
      }
      dns_.emplace(name, type);
    }
    // Also refuses an empty server list.
    if (dns_.size() != 2) refuse("dns.servers", "expected a \"udp\" server and a \"local\" server");
    // dns.final must name the "udp" server.
    dns_names(value, "dns", "final", "udp");
  }

  void dns_names(const Json& object, const std::string& path, std::string_view key,
                 const std::string& type) const {
    const std::string& name = text(object, path, key);
    const auto found = dns_.find(name);
    if (found == dns_.end() || found->second != type) {
      refuse(at(path, key), quoted(name) + " is not the " + quoted(type) + " DNS server");
    }
  }

  // Returns whether the rules send private addresses direct.
  bool route(const Json& value) const {
    keys(value, "route", {"auto_detect_interface", "default_domain_resolver", "final", "rules"});
    boolean(value, "route", "auto_detect_interface");
    dns_names(value, "route", "default_domain_resolver", "local");
    names(value, "route", "final", Role::kProxy);
    const Json& rules = array(value, "route", "rules");
    if (rules.size() < 2 || rules.size() > 3) {
      refuse("route.rules",
             "expected the sniff and hijack-dns rules, then at most the private rule");
    }
    const Json& sniff = rules[0];
    keys(sniff, "route.rules[0]", {"action"});
    if (text(sniff, "route.rules[0]", "action") != "sniff") {
      refuse("route.rules[0].action", "expected \"sniff\"");
    }
    const Json& hijack = rules[1];
    keys(hijack, "route.rules[1]", {"action", "protocol"});
    if (text(hijack, "route.rules[1]", "action") != "hijack-dns") {
      refuse("route.rules[1].action", "expected \"hijack-dns\"");
    }
    text(hijack, "route.rules[1]", "protocol");
    // Two rules mean no private-address rule.
    if (rules.size() == 2) return false;
    keys(rules[2], "route.rules[2]", {"ip_is_private", "outbound"});
    boolean(rules[2], "route.rules[2]", "ip_is_private");
    names(rules[2], "route.rules[2]", "outbound", Role::kDirect);
    return true;
  }

  static ControlSettings control(const Json& value) {
    keys(value, "experimental", {"clash_api"});
    const Json& api = value.at("clash_api");
    const std::string path = "experimental.clash_api";
    keys(api, path, {"external_controller", "secret"});
    ControlSettings settings;
    const std::string& address = text(api, path, "external_controller");
    const std::size_t colon = address.rfind(':');
    const std::string where = at(path, "external_controller");
    if (colon == std::string::npos) refuse(where, "expected <IPv4 address>:<port>");
    settings.host = address.substr(0, colon);
    in_addr ignored{};
    if (inet_pton(AF_INET, settings.host.c_str(), &ignored) != 1) {
      refuse(where, "expected <IPv4 address>:<port>");
    }
    const std::string_view port = std::string_view(address).substr(colon + 1);
    unsigned number = 0;
    // from_chars takes digits only, so "+80" fails, and the end check refuses trailing text such
    // as "90a". Values too large for unsigned set an error; 0 and 65536 are refused by the bounds.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 ||
        number > 65535) {
      refuse(where, "expected a port from 1 to 65535");
    }
    settings.port = static_cast<std::uint16_t>(number);
    settings.secret = text(api, path, "secret");
    // An empty secret would leave the control interface open to every local user.
    if (settings.secret.empty()) refuse(at(path, "secret"), "must not be empty");
    return settings;
  }

  // Tag to role, shared by outbounds and the WireGuard endpoint.
  std::map<std::string, Role> tags_;
  std::map<std::string, std::string> dns_;  // tag -> type
};

}  // namespace

// Parses without exceptions, so text that is not JSON gives "not a JSON document". On success the
// settings come with an empty message; a refusal gives no settings and its "path: reason" text.
ShapeResult check_config(std::string_view text) {
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return {std::nullopt, "not a JSON document"};
  try {
    return {Checker().run(root), ""};
  } catch (const Refusal& refusal) {
    return {std::nullopt, refusal.what()};
  }
}

}  // namespace kestrun::engine_double
