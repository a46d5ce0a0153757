/*
 * Turns a validated tunnel into the engine's JSON configuration and prints it in a fixed layout.
 * build_config builds the root object from three parts: the TUN inbound, the routing rules, and
 * one engine-specific piece tagged "proxy". Both the route's final rule and the remote DNS
 * server's detour name that "proxy" tag. The helpers only read the tunnel, so the same tunnel
 * gives the same tree. render then walks the tree recursively and escapes texts with the wire
 * escaper, so the printed text is also the same byte for byte.
 */
#include "singbox/config.h"

#include "kestrun/layout.h"

namespace kestrun::helper {
namespace {

using json = nlohmann::json;

json tun_inbound(const wire::Tunnel& tunnel) {
  // The kill-switch flag maps straight onto strict_route. The addresses are a /30 built on
  // kTunAddress4 and a fixed IPv6 /126.
  json tun = {
      {"address", {std::string(kTunAddress4) + "/30", "fdfe:dcba:9876::1/126"}},
      {"auto_route", true},
      {"dns_mode", "hijack"},
      {"interface_name", std::string(layout::kTunName)},
      {"strict_route", tunnel.kill_switch},
      {"tag", "tun-in"},
      {"type", "tun"},
  };
  // With allow-LAN on, all seven kLanRanges are listed in their declared order as addresses the
  // TUN routes leave out. With it off, the key is absent rather than an empty array.
  if (tunnel.allow_lan) {
    json ranges = json::array();
    for (const auto range : kLanRanges) ranges.push_back(range);
    tun["route_exclude_address"] = ranges;
  }
  return tun;
}

json route(const wire::Tunnel& tunnel) {
  // Sniffing comes first and DNS hijacking second. Allow-LAN appends a third rule that sends
  // private addresses to "direct".
  json rules =
      json::array({{{"action", "sniff"}}, {{"action", "hijack-dns"}, {"protocol", "dns"}}});
  if (tunnel.allow_lan) rules.push_back({{"ip_is_private", true}, {"outbound", "direct"}});
  // "local" names the local DNS server that build_config declares. Traffic that no rule matches
  // goes to the outbound or endpoint tagged "proxy".
  return {
      {"auto_detect_interface", true},
      {"default_domain_resolver", "local"},
      {"final", "proxy"},
      {"rules", std::move(rules)},
  };
}

json wireguard_endpoint(const wire::Wireguard& wg) {
  json address = json::array({wg.address + "/32"});
  if (!wg.address6.empty()) address.push_back(wg.address6 + "/128");
  return {
      {"address", std::move(address)},
      {"mtu", 1380},
      {"peers", json::array({{
                    {"address", wg.server},
                    {"allowed_ips", {"0.0.0.0/0", "::/0"}},
                    {"persistent_keepalive_interval", 25},
                    {"port", wg.port},
                    {"public_key", wg.server_public},
                }})},
      {"private_key", wg.private_key},
      {"tag", "proxy"},
      {"type", "wireguard"},
  };
}

json hysteria2_outbound(const wire::Hysteria2& hy) {
  return {
      {"password", hy.password},
      {"server", hy.server},
      {"server_port", hy.port},
      {"tag", "proxy"},
      {"tls", {{"alpn", {"h3"}}, {"enabled", true}, {"server_name", hy.sni}}},
      {"type", "hysteria2"},
  };
}

json reality_outbound(const wire::Reality& re) {
  return {
      {"flow", re.flow},
      {"server", re.server},
      {"server_port", re.port},
      {"tag", "proxy"},
      {"tls",
       {
           {"enabled", true},
           {"reality",
            {{"enabled", true}, {"public_key", re.public_key}, {"short_id", re.short_id}}},
           {"server_name", re.sni},
           {"utls", {{"enabled", true}, {"fingerprint", re.fingerprint}}},
       }},
      {"type", "vless"},
      {"uuid", re.uuid},
  };
}

// Prints with two spaces per depth level: each member or element goes on its own line one level
// deeper, and the closing bracket goes back at depth. Traced, {"a": [1]} gives "{", newline, two
// spaces, "a": "[", newline, four spaces, "1", newline, two spaces, "]", newline, "}". Keys come
// out in the object's iteration order.
void render(std::string& out, const json& value, int depth) {
  const auto newline = [&out](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.type()) {
    case json::value_t::object: {
      // Empty containers stay on one line as {} or [] instead of opening and closing on separate
      // lines.
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        wire::append_json_string(out, key);
        out += ": ";
        render(out, member, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        render(out, element, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case json::value_t::string:
      // Keys and string values both go through the wire escaper, so they are escaped exactly as
      // wire answers are.
      wire::append_json_string(out, value.get_ref<const std::string&>());
      return;
    default:  // numbers, booleans and null print the same in any layout
      out += value.dump();
  }
}

}  // namespace

json build_config(const wire::Tunnel& tunnel, std::uint16_t control_port,
                  std::string_view control_secret) {
  // The direct outbound follows the proxy outbound for Hysteria2 and Reality, and stands alone for
  // WireGuard.
  const json direct = {{"tag", "direct"}, {"type", "direct"}};
  json root = {
      {"dns",
       {
           {"final", "remote"},
           {"servers",
            json::array({
                {{"detour", "proxy"}, {"server", kTunnelDns}, {"tag", "remote"}, {"type", "udp"}},
                {{"tag", "local"}, {"type", "local"}},
            })},
       }},
      {"experimental",
       {{"clash_api",
         {
             {"external_controller", "127.0.0.1:" + std::to_string(control_port)},
             {"secret", std::string(control_secret)},
         }}}},
      {"inbounds", json::array({tun_inbound(tunnel)})},
      {"log", {{"level", "warn"}, {"timestamp", true}}},
      {"route", route(tunnel)},
  };
  // WireGuard is an endpoint rather than an outbound, so it goes under "endpoints" and outbounds
  // holds only direct. The other two engines put their proxy outbound first.
  if (const auto* wg = std::get_if<wire::Wireguard>(&tunnel.engine)) {
    root["endpoints"] = json::array({wireguard_endpoint(*wg)});
    root["outbounds"] = json::array({direct});
  } else if (const auto* hy = std::get_if<wire::Hysteria2>(&tunnel.engine)) {
    root["outbounds"] = json::array({hysteria2_outbound(*hy), direct});
  } else {
    // Any engine other than the two above is read as Reality. std::get throws
    // std::bad_variant_access if the variant holds anything else.
    root["outbounds"] =
        json::array({reality_outbound(std::get<wire::Reality>(tunnel.engine)), direct});
  }
  return root;
}

std::string render_config(const json& value) {
  std::string out;
  // 2048 is only a capacity hint; longer output still grows the string.
  out.reserve(2048);
  render(out, value, 0);
  return out;
}

}  // namespace kestrun::helper
