#include "killswitch/dns.h"

#include "kestrun/layout.h"
#include "killswitch/block.h"
#include "log.h"

namespace kestrun::helper {
namespace {

std::string table() { return "inet " + std::string(kDnsTable); }

// Declaring the table first makes the delete succeed when there was none.
std::string clear_table() { return "table " + table() + " {}\ndelete table " + table() + "\n"; }

}  // namespace

std::string dns_redirect_script(gid_t engine_gid) {
  const std::string engine = "    meta skgid " + std::to_string(engine_gid);
  const std::string dns = "meta l4proto { tcp, udp } th dport 53";
  const std::string tun = "\"" + std::string(layout::kTunName) + "\"";
  std::string out = clear_table() + "table " + table() + " {\n";
  out += "  chain output {\n    type nat hook output priority -100; policy accept;\n";
  out += engine + " return\n    fib daddr type local return\n";
  out += "    meta nfproto ipv4 " + dns + " dnat ip to " + std::string(kTunDns4) + "\n";
  out += "    meta nfproto ipv6 " + dns + " dnat ip6 to " + std::string(kTunDns6) + "\n  }\n";
  // The rewrite comes after the first route lookup, so the kernel routes the packet again (into
  // kestrun0 by the TUN's prefix), but the output hook's filters still see the first interface.
  // Only postrouting sees where it really leaves: there a local query that is not on its way into
  // the tunnel (its socket bound to the link, a flow older than this table) is dropped.
  out +=
      "  chain postrouting {\n    type filter hook postrouting priority filter; policy accept;\n";
  out += "    oifname { \"lo\", " + tun + " } accept\n" + engine + " accept\n";
  out += "    fib saddr type local " + dns + " drop\n  }\n";
  return out + "}\n";
}

std::string dns_release_script() { return clear_table(); }

bool redirect_dns(gid_t engine_gid) {
  const auto failure = run_nft(dns_redirect_script(engine_gid));
  if (failure) log_line("DNS redirect: " + *failure);
  return !failure;
}

bool release_dns() {
  const auto failure = run_nft(dns_release_script());
  if (failure) log_line("DNS redirect removal: " + *failure);
  return !failure;
}

}  // namespace kestrun::helper
