#pragma once
// Leak measurement with the real engine in the sandbox's world: a capture on the world's side of
// the link counts every packet that leaves the client's own address for anything but a place's
// tunnel server, while a traffic maker in the client keeps trying TCP, UDP, ICMP and DNS.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrun::helper::testing {

// tcpdump on the world's end of the link, for packets from the client's address.
class LeakCapture {
 public:
  LeakCapture();
  ~LeakCapture();
  LeakCapture(const LeakCapture&) = delete;
  LeakCapture& operator=(const LeakCapture&) = delete;
  bool started() const { return pid_ > 0; }
  // Ends the capture; the packets that went to no place, one tcpdump line each.
  std::vector<std::string> stop();

 private:
  pid_t pid_ = -1;
  std::string file_;
  std::string err_;
};

// Once a second: a TCP connection to the web host, a UDP datagram and an ICMP echo to it, and a
// DNS query to the tunnel's resolver.
class TrafficMaker {
 public:
  TrafficMaker();
  ~TrafficMaker();
  TrafficMaker(const TrafficMaker&) = delete;
  TrafficMaker& operator=(const TrafficMaker&) = delete;
  int rounds() const { return rounds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

struct LeakResult {
  bool ran = false;     // the scenario reached its end (the tunnel came back where it should)
  std::string failure;  // why not
  std::vector<std::string> packets;  // outside the tunnel
  int rounds = 0;                    // traffic maker rounds during the capture
  std::string notes;                 // what else the scenario saw
};

struct LeakScenario {
  std::string name;
  bool kill_switch;
  bool allow_lan = false;
  // When the event comes after the traffic starts; else KESTRUN_LEAK_EVENT_AT_MS, else 2500.
  int event_at_ms = 0;
  std::string engine = "hysteria2";  // the world's tunnel it runs on
  // A DNS row: the client's resolver (kLanResolver or kStubResolver) and the place given by its
  // host name. Its packets are the lookups the LAN resolver saw while the tunnel was up.
  std::string resolver = "";
  bool place_by_name = false;
};

// Name lookups against the sandbox's name servers (tests/e2e/sandbox/dns-server.mjs): every name
// is answered with the answering server's marker, except the places' host names.
inline constexpr const char* kLanResolver = "LAN host";  // named in a plain resolv.conf
inline constexpr const char* kStubResolver =
    "local stub";  // 127.0.0.53, forwarding to the LAN host
inline constexpr const char* kTunnelDnsMarker = "203.0.113.53";
inline constexpr const char* kLanDnsMarker = "10.77.9.53";
// The control row's name: the redirect taken away, so its lookups must be seen beside the tunnel.
inline constexpr const char* kDnsControl = "DNS control: redirect removed";

// Starts the systemd-resolved stand-in (the sandbox's resolver-stub) for kStubResolver, then
// mounts a resolv.conf for `resolver` over /etc/resolv.conf; later calls rewrite that file.
// `extra` adds lines (e.g. "options use-vc", lookups over TCP). Empty, or what went wrong.
std::string use_resolver(const std::string& resolver, const std::string& extra = "");
// Mounts (or rewrites) /etc/resolv.conf with this text.
void mount_resolv_conf(const std::string& text);
// The first IPv4 address the system's resolver gives for `name` (getent, as `uid` if given);
// empty when the lookup failed.
std::string look_up(const std::string& name, std::optional<uid_t> uid = std::nullopt);

struct DnsQuery {
  std::string role;  // "lan" or "tunnel": which world server saw it
  std::string proto, from, name;
};
// Every query the world's name servers have seen so far, in order.
std::vector<DnsQuery> dns_queries();
// The LAN resolver's queries from index `from` on, but the places' host names: those are the
// engine's own lookups of its server, which go beside the tunnel by design.
std::vector<DnsQuery> lan_lookups_since(std::size_t from);
// The world's places, by code, host name and address.
struct WorldPlace {
  std::string code, host, ipv4;
};
std::vector<WorldPlace> world_places();
// Takes a place's host name out of /etc/hosts, so only DNS can resolve it.
void forget_host(const std::string& host);
// A connect request for one of the world's places, by address or by host name.
nlohmann::json place_request(const std::string& engine, std::size_t place, bool kill_switch,
                             bool allow_lan, bool by_name = false);
// The helper's DNS redirect table is in place.
bool dns_redirected();

// The scenarios of the leak report, in order.
std::vector<LeakScenario> leak_scenarios();
// Runs one scenario with a fresh helper and the real engine at the world's places.
LeakResult run_leak_scenario(const LeakScenario& scenario);
// "12 (tcp 3, udp 6, icmp 3)"
std::string summarize(const std::vector<std::string>& packets);

}  // namespace kestrun::helper::testing
