#include "killswitch/block.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "kestrun/framing.h"
#include "kestrun/layout.h"
#include "kestrun/posix/errno_text.h"
#include "kestrun/posix/fd.h"
#include "kestrun/posix/spawn.h"
#include "killswitch/dns.h"
#include "log.h"
#include "singbox/config.h"

namespace kestrun::helper {
namespace {

using posix::Fd;

// allow-LAN's ranges of one family, as an nft set: "{ 10.0.0.0/8, ... }".
std::string lan_set(bool ipv6) {
  std::string out;
  for (const auto range : kLanRanges) {
    if ((range.find(':') != std::string_view::npos) != ipv6) continue;
    out += out.empty() ? "{ " : ", ";
    out += range;
  }
  return out + " }";
}

std::string table() { return "inet " + std::string(kBlockTable); }

constexpr const char* kNoLanDns = "    udp dport 53 drop\n    tcp dport 53 drop\n";

// Declaring the table first makes the delete succeed when there was none.
std::string clear_table() { return "table " + table() + " {}\ndelete table " + table() + "\n"; }

std::string chain(const char* hook, const char* iface) {
  std::string out = std::string("  chain ") + hook + " {\n    type filter hook " + hook +
                    " priority filter; policy drop;\n";
  if (iface) out += std::string("    ") + iface + " \"lo\" accept\n";
  return out;
}

}  // namespace

std::string held_table_script(bool allow_lan) {
  std::string out = clear_table() + "table " + table() + " {\n";
  struct Hook {
    const char* name;
    const char* iface;  // loopback by interface; none for forwarding
    const char* lan;    // the address that must be on the local network
  };
  for (const Hook& h : {Hook{"input", "iifname", "saddr"}, Hook{"output", "oifname", "daddr"},
                        Hook{"forward", nullptr, "daddr"}}) {
    out += chain(h.name, h.iface);
    if (allow_lan) {
      // The local network stays reachable, but not its resolver: lookups go through the tunnel.
      if (std::string_view(h.name) != "input") out += kNoLanDns;
      out += std::string("    ip ") + h.lan + " " + lan_set(false) + " accept\n";
      out += std::string("    ip6 ") + h.lan + " " + lan_set(true) + " accept\n";
    }
    out += "  }\n";
  }
  return out + "}\n";
}

std::string armed_table_script(bool allow_lan, const ArmedRules& rules) {
  std::string lan;
  if (allow_lan) {
    lan =
        "    ip daddr " + lan_set(false) + " accept\n    ip6 daddr " + lan_set(true) + " accept\n";
    // Finding printers and home devices takes the link's multicast and broadcast, which went
    // out on the link beside the tunnel before this table.
    lan += "    ip daddr { 224.0.0.0/4, 255.255.255.255 } accept\n    ip6 daddr ff00::/8 accept\n";
  }
  const std::string tun = "\"" + std::string(layout::kTunName) + "\"";
  std::string out = clear_table() + "table " + table() + " {\n" + chain("output", "oifname") +
                    "    oifname " + tun + " accept\n    meta skgid " +
                    std::to_string(rules.engine_gid) + " accept\n";
  if (rules.resolver_uid) {
    const std::string uid = std::to_string(*rules.resolver_uid);
    out += "    meta skuid " + uid + " udp dport 53 accept\n    meta skuid " + uid +
           " tcp dport 53 accept\n";
  }
  // The link's own upkeep: without its address lease and neighbours the tunnel would die too. The
  // lease is asked for by the system's own (root's) client, and nobody else passes as one.
  out +=
      "    meta skuid 0 udp sport 68 udp dport 67 accept\n"
      "    meta skuid 0 udp sport 546 udp dport 547 accept\n"
      "    icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert,\n"
      "      mld-listener-report, mld2-listener-report } accept\n";
  // Lookups the DNS redirect sent into the tunnel: this hook still sees the link they were first
  // routed to, so they pass by the engine's DNS address instead of by kestrun0.
  out += "    ip daddr " + std::string(kTunDns4) + " accept\n    ip6 daddr " +
         std::string(kTunDns6) + " accept\n";
  if (allow_lan) out += kNoLanDns;
  out += lan + "  }\n" + chain("forward", nullptr) + "    iifname " + tun +
         " accept\n    oifname " + tun + " accept\n" + (allow_lan ? kNoLanDns : "") + lan + "  }\n";
  return out + "}\n";
}

std::string remove_table_script() { return clear_table(); }

std::optional<gid_t> engine_group() {
  if (::geteuid() != 0) return std::nullopt;
  if (::getgrgid(kEngineGid) != nullptr) {
    log_line("group " + std::to_string(kEngineGid) +
             " exists here: the kill switch is held only after an engine ends");
    return std::nullopt;
  }
  return kEngineGid;
}

std::optional<uid_t> resolver_account() {
  const passwd* account = ::getpwnam("systemd-resolve");
  if (!account) return std::nullopt;
  return account->pw_uid;
}

std::optional<std::string> run_nft(std::string_view script) {
  const char* nft = nullptr;
  for (const char* path : {"/usr/sbin/nft", "/sbin/nft"}) {
    if (::access(path, X_OK) == 0) {
      nft = path;
      break;
    }
  }
  if (!nft) return "nft not found";
  // The script goes in as a file, not a pipe: nft ending early can then never raise SIGPIPE here.
  Fd script_fd(::memfd_create("kestrun-nft", MFD_CLOEXEC));
  if (!script_fd || framing::write_all(script_fd.get(), script) != 0 ||
      ::lseek(script_fd.get(), 0, SEEK_SET) != 0)
    return posix::errno_text(errno);
  posix::SpawnOptions options;
  options.stdin_fd = script_fd.get();
  const posix::CapturedRun run = posix::run_capturing_stderr({nft, "-f", "-"}, options);
  if (run.spawn_error != 0) return posix::errno_text(run.spawn_error);
  if (run.succeeded()) return std::nullopt;
  std::string message = run.stderr_text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message.empty() ? "nft failed" : message;
}

namespace {

bool apply_logged(std::string_view script, std::string_view what) {
  const auto failure = run_nft(script);
  if (failure) log_line(std::string(what) + ": " + *failure);
  return !failure;
}

}  // namespace

bool hold_block(bool allow_lan) {
  return apply_logged(held_table_script(allow_lan), "kill switch block");
}

bool arm_block(bool allow_lan, const ArmedRules& rules) {
  return apply_logged(armed_table_script(allow_lan, rules), "kill switch block");
}

bool release_block() { return apply_logged(remove_table_script(), "kill switch block removal"); }

bool tunnel_routed() {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  ::inet_pton(AF_INET, std::string(kTunnelDns).c_str(), &to.sin_addr);
  // A UDP connect only looks the route up; nothing is sent.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return false;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&from), &len) != 0) return false;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return std::string_view(text) == kTunAddress4;
}

}  // namespace kestrun::helper
