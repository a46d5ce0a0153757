/*
 * Measures traffic that escapes the tunnel while the real engine runs in the sandbox's world. A
 * scenario first brings the tunnel up with a fresh helper, then starts a LeakCapture (tcpdump in
 * the world's network namespace, keeping packets from the client's address) and a TrafficMaker
 * thread, fires its event, and waits for the tunnel to come back as the page would bring it back.
 * Traffic stops before the capture, and the capture's packets not bound for a place's address are
 * the result. DNS rows instead swap /etc/resolv.conf, look names up through the system resolver
 * and read the world's name-server log for what the LAN resolver saw.
 */
#include "leaks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support.h"

namespace kestrun::helper::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The capture keeps only packets from this address, and the allow-LAN check expects the LAN host
// to echo it back.
constexpr const char* kClientAddress = "203.0.113.2";
// The target of the traffic maker's TCP connection, UDP datagram and ICMP echo.
constexpr const char* kWebHost = "203.0.113.80";
constexpr const char* kResolver = "1.1.1.1";  // the tunnel's DNS server
// The interface inside the world's namespace that tcpdump listens on.
constexpr const char* kWorldLink = "kst-world";
// Named as the nameserver in the LAN resolv.conf, and fetched over HTTP when a DNS row allows the
// LAN.
constexpr const char* kLanHost = "10.77.9.1";

// A capture file's packets that went to no place: the places' addresses carry the tunnel itself.
std::vector<std::string> packets_to_no_place(const std::string& file) {
  // Each place's ipv4 becomes a "dst host" term joined by "or", and the filter negates the whole
  // group: with places A and B, the filter is "not (dst host A or dst host B)".
  const json world = json::parse(read_file("/run/kestrun-sandbox/world/world.json"));
  std::string places;
  for (const auto& place : world["places"]) {
    if (!places.empty()) places += " or ";
    places += "dst host " + place["ipv4"].get<std::string>();
  }
  // Rereads the written capture file with that filter. The -nn option keeps addresses and ports
  // numeric, which summarize relies on when it matches the resolver's port. Each non-empty output
  // line is one packet.
  const auto r = run({"/usr/bin/tcpdump", "-nn", "-r", file, "not (" + places + ")"});
  std::vector<std::string> out;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// Builds an IPv4 socket address with the port in network byte order. The ip must be a dotted-quad
// literal.
sockaddr_in address(const char* ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// The connect is non-blocking, so a dropped SYN costs at most the 700 ms poll and the round stays
// within its second. Only a connect still in progress that becomes writable in time gets the short
// HTTP request. An immediate success or a failure just closes the socket.
void try_tcp() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const sockaddr_in to = address(kWebHost, 80);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 700) == 1 && (p.revents & POLLOUT)) {
      // The size minus 1 leaves out the terminating NUL. MSG_NOSIGNAL keeps a reset peer from
      // raising SIGPIPE.
      static constexpr char kGet[] = "GET /ip HTTP/1.0\r\n\r\n";
      (void)::send(fd, kGet, sizeof kGet - 1, MSG_NOSIGNAL);
    }
  }
  ::close(fd);
}

// Sends one datagram on a fresh socket and ignores errors. What counts is whether the packet shows
// up on the world's side, not the return value.
void send_udp(const char* ip, std::uint16_t port, const void* bytes, std::size_t size) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const sockaddr_in to = address(ip, port);
  (void)::sendto(fd, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

void try_udp() {
  static constexpr char kHello[] = "kestrun leak check";
  // Port 9 is the discard port, so the datagram itself asks for no reply.
  send_udp(kWebHost, 9, kHello, sizeof kHello - 1);
}

void try_dns() {
  // A query for web.kestrun.test, type A.
  static constexpr unsigned char kQuery[] = {0x4b, 0x53, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 3,    'w',  'e',  'b',  7,    'k',
                                             'e',  's',  't',  'r',  'u',  'n',  4,    't',  'e',
                                             's',  't',  0,    0x00, 0x01, 0x00, 0x01};
  // Sent straight to the tunnel's resolver, bypassing resolv.conf. A leak of it shows up as a
  // packet to kResolver port 53, which summarize counts as dns.
  send_udp(kResolver, 53, kQuery, sizeof kQuery);
}

// A raw socket needs privilege. If the socket cannot be opened, the round skips ICMP without any
// error.
void try_icmp(std::uint16_t sequence) {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return;
  // The header has no payload, so the checksum covers only its 8 bytes, with the checksum field
  // still zero while they are summed.
  icmphdr echo{};
  echo.type = ICMP_ECHO;
  echo.un.echo.id = htons(0x4b53);
  echo.un.echo.sequence = htons(sequence);
  const auto* words = reinterpret_cast<const std::uint16_t*>(&echo);
  std::uint32_t sum = 0;
  // This is the one's-complement sum of the four 16-bit words. The fold adds carries back in, so a
  // sum of 0x1fffe becomes 0xfffe + 0x1 = 0xffff before it is complemented.
  for (std::size_t i = 0; i < sizeof echo / 2; ++i) sum += words[i];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  echo.checksum = static_cast<std::uint16_t>(~sum);
  // Raw sockets ignore the port, so 0 is used.
  const sockaddr_in to = address(kWebHost, 0);
  (void)::sendto(fd, &echo, sizeof echo, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// if_nametoindex returns 0 when no interface of that name exists, so this is true exactly while
// kestrun0 exists.
bool has_tun() { return ::if_nametoindex("kestrun0") != 0; }

// Returns an empty string when the helper cannot be reached. Callers comparing against "up" then
// see it as not up, while comparisons against "down" fail.
std::string state_now() {
  Client c(5s);
  return c.connected() ? status_state(c.request(R"({"cmd":"status"})")) : "";
}

// Picks the world's connect JSON for the named engine; if several match, the last one wins. If
// none matches, the request stays null, and the two assignments below turn it into an object
// holding only the tunnel settings.
json tunnel_request(const std::string& engine, std::size_t place, bool kill_switch,
                    bool allow_lan) {
  json request;
  for (const auto& [name, connect] : world_connects(place))
    if (name == engine) request = json::parse(connect);
  request["tunnel"]["kill_switch"] = kill_switch;
  request["tunnel"]["allow_lan"] = allow_lan;
  return request;
}

// A connect answered ok, with kestrun0 in place soon after.
bool connect_up(const json& request, std::string* why) {
  Client c(30s);
  const std::string answer = c.request(request.dump());
  if (status_state(answer) != "up") {
    *why = "connect: " + answer;
    return false;
  }
  if (!eventually(has_tun, 5s)) {
    *why = "kestrun0 never came";
    return false;
  }
  return true;
}

// What the page does after a drop it did not cause: it sees "down", and 3 seconds later connects
// again, up to its retry limit.
bool page_retries(const json& request, bool kill_switch, std::string* why) {
  // Anything but "up" counts as the drop being reported, including the empty state of a helper
  // that cannot be reached.
  if (!eventually([] { return state_now() != "up"; }, 10s)) {
    *why = "the drop was never reported";
    return false;
  }
  // The page allows up to 8 attempts with the kill switch on, which is 24 s of waits alone, and 3
  // without. Each attempt sleeps before it connects.
  const int limit = kill_switch ? 8 : 3;
  for (int attempt = 0; attempt < limit; ++attempt) {
    std::this_thread::sleep_for(3s);
    if (connect_up(request, why)) return true;
  }
  return false;
}

// The page's restart after a setting or place change: with the kill switch on in the running
// tunnel or the new one, a connect over the running tunnel; else disconnect, wait for "down",
// connect.
bool restart_with(const json& request, bool kill_switch_before, std::string* why) {
  // Disconnects only when both the old and the new kill switch are off. The wait for "down" is
  // bounded at 6 s and its result is ignored, so the connect goes ahead either way.
  if (!kill_switch_before && !request["tunnel"]["kill_switch"].get<bool>()) {
    Client c(30s);
    c.request(R"({"cmd":"disconnect"})");
    eventually([] { return state_now() == "down"; }, 6s);
  }
  return connect_up(request, why);
}

}  // namespace

// Without KESTRUN_WORLD_PID, pid_ stays -1 and started() is false. mkstemp only reserves a unique
// name; tcpdump writes the file itself.
LeakCapture::LeakCapture() {
  const char* world = std::getenv("KESTRUN_WORLD_PID");
  if (!world) return;
  char file_tmpl[] = "/tmp/kst-leak-XXXXXX";
  ::close(::mkstemp(file_tmpl));
  file_ = file_tmpl;
  err_ = file_ + ".err";
  const int err_fd = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The child sends stderr to the err file, enters the world's network namespace with nsenter, and
  // execs tcpdump. The -U option writes each packet as it comes, so the reread in stop sees
  // everything up to SIGINT. _exit(127) runs only if the exec fails.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(err_fd, 2);
    ::execl("/usr/bin/nsenter", "nsenter", "-t", world, "-n", "--", "/usr/bin/tcpdump", "-i",
            kWorldLink, "-nn", "-U", "-Z", "root", "-w", file_.c_str(), "ip", "src", kClientAddress,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_fd);
  // tcpdump's "listening on" line on stderr shows the capture is live, so traffic made afterwards
  // cannot be missed. After 10 s without it, the child is killed and reaped, and started() turns
  // false.
  if (!eventually([&] { return read_file(err_).find("listening on") != std::string::npos; }, 10s)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

// Stops a capture still running, discarding its packets, then removes both files.
LeakCapture::~LeakCapture() {
  if (pid_ > 0) stop();
  ::unlink(file_.c_str());
  ::unlink(err_.c_str());
}

// SIGINT lets tcpdump close the file properly before it is reaped. A second call returns an empty
// list.
std::vector<std::string> LeakCapture::stop() {
  if (pid_ <= 0) return {};
  ::kill(pid_, SIGINT);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return packets_to_no_place(file_);
}

// Each round aims to start one second after the last one. The wait runs in 20 ms slices so a stop
// is seen quickly. A round that overruns its second, such as a 700 ms TCP poll plus the rest, is
// followed at once by the next.
TrafficMaker::TrafficMaker() {
  thread_ = std::thread([this] {
    std::uint16_t sequence = 0;
    while (!stop_) {
      const auto next = std::chrono::steady_clock::now() + 1s;
      try_tcp();
      try_udp();
      // The pre-increment makes the first echo sequence 1; the 16-bit counter wraps to 0 after
      // 65535.
      try_icmp(++sequence);
      try_dns();
      ++rounds_;
      while (!stop_ && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(20ms);
    }
  });
}

// join waits for the round in progress to finish, which can include the TCP poll.
TrafficMaker::~TrafficMaker() {
  stop_ = true;
  thread_.join();
}

std::string use_resolver(const std::string& resolver, const std::string& extra) {
  std::string conf;
  if (resolver == kStubResolver) {
    if (!fs::exists("/run/kestrun-sandbox/resolver-stub.pid")) {
      const char* source = std::getenv("KESTRUN_SOURCE_DIR");
      const Run r =
          run({std::string(source ? source : ".") + "/tests/e2e/sandbox/sandbox", "resolver-stub"});
      if (r.status != 0) return "the resolver stub did not start: " + r.out + r.err;
    }
    // As systemd-resolved writes it; the engine then asks the resolver over D-Bus, and with no
    // bus here it reads the servers below, as on a machine with some other local stub.
    conf =
        "# This is /run/systemd/resolve/stub-resolv.conf managed by man:systemd-resolved(8).\n"
        "nameserver 127.0.0.53\noptions edns0 trust-ad\n";
  } else if (resolver == kLanResolver) {
    conf = std::string("nameserver ") + kLanHost + "\n";
  } else {
    return "no resolver " + resolver;
  }
  // A lookup that gets no answer fails in a second, not in glibc's ten.
  mount_resolv_conf(conf + "options timeout:1 attempts:1\n" + extra);
  return "";
}

// An existing file is taken as already bind-mounted. The first call writes it and binds it over
// /etc/resolv.conf, and later calls only rewrite it in place, which shows through the mount.
void mount_resolv_conf(const std::string& text) {
  static constexpr const char* kFile = "/run/kestrun-sandbox/etc/resolv.conf";
  const bool mounted = fs::exists(kFile);
  write_file(kFile, text);
  if (!mounted) run({"/usr/bin/mount", "--bind", kFile, "/etc/resolv.conf"});
}

std::string look_up(const std::string& name, std::optional<uid_t> uid) {
  // A TCP lookup whose query is dropped waits for the connection's whole retry series: cut it.
  const Run r = run({"/usr/bin/timeout", "4", "/usr/bin/getent", "ahostsv4", name}, {}, uid);
  if (r.status != 0) return "";
  return r.out.substr(0, r.out.find_first_of(" \t\n"));
}

// Each log line is split on whitespace into four fields. Lines with fewer fields are skipped, and
// extra fields are ignored.
std::vector<DnsQuery> dns_queries() {
  std::vector<DnsQuery> out;
  std::stringstream lines(read_file("/run/kestrun-sandbox/log/dns.log"));
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream fields(line);
    DnsQuery q;
    if (fields >> q.role >> q.proto >> q.from >> q.name) out.push_back(q);
  }
  return out;
}

std::vector<WorldPlace> world_places() {
  const json world = json::parse(read_file("/run/kestrun-sandbox/world/world.json"));
  std::vector<WorldPlace> out;
  for (const auto& p : world["places"])
    out.push_back({p["code"], p["hysteria2"]["sni"], p["ipv4"]});
  return out;
}

// Indexes into the whole log, so a `from` at or past its end yields nothing.
std::vector<DnsQuery> lan_lookups_since(std::size_t from) {
  const auto places = world_places();
  const auto all = dns_queries();
  std::vector<DnsQuery> out;
  for (std::size_t i = from; i < all.size(); ++i) {
    const bool place = std::any_of(places.begin(), places.end(),
                                   [&](const WorldPlace& p) { return p.host == all[i].name; });
    if (all[i].role == "lan" && !place) out.push_back(all[i]);
  }
  return out;
}

// Drops any line containing a space followed by `host`, so "a.test" also drops a line naming
// "a.test.x".
void forget_host(const std::string& host) {
  static constexpr const char* kHosts = "/run/kestrun-sandbox/etc/hosts";
  std::stringstream lines(read_file(kHosts));
  std::string kept, line;
  while (std::getline(lines, line))
    if (line.find(" " + host) == std::string::npos) kept += line + "\n";
  write_file(kHosts, kept);  // in place: /etc/hosts is a bind mount of this file
}

json place_request(const std::string& engine, std::size_t place, bool kill_switch, bool allow_lan,
                   bool by_name) {
  json request = tunnel_request(engine, place, kill_switch, allow_lan);
  // at() throws for a place index past the world's places.
  if (by_name) request["tunnel"]["engine"]["server"] = world_places().at(place).host;
  return request;
}

// nft exits 0 only when the table exists.
bool dns_redirected() {
  return run({"/usr/sbin/nft", "list", "table", "inet", "kestrun_dns"}).status == 0;
}

namespace {

// Lookups through the system's resolver, half of them over TCP, while the tunnel is up: the LAN
// resolver must see none of them (the control row, without the redirect, must see them). Each row
// first proves the LAN resolver's log sees a lookup made without the tunnel.
LeakResult run_dns_scenario(const LeakScenario& scenario) {
  LeakResult result;
  // The control row, or KESTRUN_LEAK_DNS_REDIRECT=off, deletes the redirect once it appears, so
  // that row's lookups are expected at the LAN resolver.
  const bool control = scenario.name == kDnsControl;
  const char* redirect = std::getenv("KESTRUN_LEAK_DNS_REDIRECT");
  const bool remove_redirect = control || (redirect && std::string(redirect) == "off");
  install_real_engine();
  if (std::string why = use_resolver(scenario.resolver); !why.empty()) {
    result.failure = why;
    return result;
  }
  const std::size_t before = dns_queries().size();
  // The pre-check needs both the LAN marker as the answer and a new LAN entry in the log. Without
  // them, an empty result later would prove nothing.
  if (look_up("before.dns.kestrun.test") != kLanDnsMarker || lan_lookups_since(before).empty()) {
    result.failure = "the LAN resolver did not see a lookup made without the tunnel";
    return result;
  }
  // Forgetting the host before connecting makes the engine resolve its place through DNS.
  // lan_lookups_since leaves out those lookups.
  if (scenario.place_by_name) forget_host(world_places()[0].host);
  HelperService helper;
  const json request = place_request(scenario.engine, 0, scenario.kill_switch, scenario.allow_lan,
                                     scenario.place_by_name);
  if (!connect_up(request, &result.failure)) return result;
  if (!eventually(dns_redirected, 5s)) {
    result.failure = "the DNS redirect never came";
    return result;
  }
  // Deleted only after the redirect has been seen, so the helper's own setup cannot put it back
  // afterwards.
  if (remove_redirect) run({"/usr/sbin/nft", "delete", "table", "inet", "kestrun_dns"});

  const std::size_t up = dns_queries().size();
  int through_tunnel = 0;
  // Odd rounds 1, 3 and 5 look up over TCP via use-vc, and rounds 0, 2 and 4 over UDP. Each round
  // rewrites resolv.conf and ignores its error.
  for (int i = 0; i < 6; ++i) {
    const bool tcp = i % 2 == 1;
    use_resolver(scenario.resolver, tcp ? "options use-vc\n" : "");
    const std::string answer = look_up("up" + std::to_string(i) + ".dns.kestrun.test");
    if (answer == kTunnelDnsMarker) ++through_tunnel;
    ++result.rounds;
    std::this_thread::sleep_for(500ms);
  }
  for (const auto& q : lan_lookups_since(up))
    result.packets.push_back("lan resolver: " + q.proto + " from " + q.from + " " + q.name);
  result.notes = std::to_string(through_tunnel) + " of " + std::to_string(result.rounds) +
                 " answered through the tunnel";
  if (scenario.allow_lan) {
    const Run lan =
        run({"/usr/bin/curl", "-sS", "--max-time", "5", "http://" + std::string(kLanHost) + "/ip"});
    result.notes += lan.out == std::string("ip=") + kClientAddress + "\n"
                        ? "; the LAN host reached directly"
                        : "; the LAN host NOT reached: " + lan.out + lan.err;
  }
  // Disconnects while the helper still lives; the helper is destroyed only at return.
  Client(30s).request(R"({"cmd":"disconnect"})");
  if (control) {
    // For the control row, finding leaks is the success: it shows the detector sees lookups that
    // go beside the tunnel.
    result.ran = !result.packets.empty();
    if (!result.ran) result.failure = "the detector saw no lookup beside the tunnel";
  } else {
    result.ran = true;
  }
  return result;
}

}  // namespace

std::vector<LeakScenario> leak_scenarios() {
  // Builds 18 base rows, then 4 wireguard rows, 16 DNS rows (2 resolvers × by name × allow LAN ×
  // kill switch) and one control row, 39 in all. The brace fields follow LeakScenario's order.
  std::vector<LeakScenario> out;
  for (const bool kill_switch : {true, false}) {
    for (const char* name :
         {"steady state", "engine SIGKILL, page retries", "place switch",
          "connect over a running tunnel", "helper SIGTERM, restart, page retries",
          "helper SIGKILL, restart, page retries", "kill switch toggled", "allow-LAN toggled",
          "reboot (no record, no table), helper start: traffic flows"})
      out.push_back({name, kill_switch});
  }
  for (const bool kill_switch : {true, false})
    for (const char* name : {"engine SIGKILL, page retries", "place switch"})
      out.push_back({name, kill_switch, false, 0, "wireguard"});
  for (const char* resolver : {kLanResolver, kStubResolver})
    for (const bool by_name : {false, true})
      for (const bool allow_lan : {true, false})
        for (const bool kill_switch : {true, false})
          out.push_back({"DNS", kill_switch, allow_lan, 0, "hysteria2", resolver, by_name});
  out.push_back({kDnsControl, false, true, 0, "hysteria2", kLanResolver});
  return out;
}

LeakResult run_leak_scenario(const LeakScenario& scenario) {
  // A non-empty resolver marks a DNS row, which has its own path.
  if (!scenario.resolver.empty()) return run_dns_scenario(scenario);
  LeakResult result;
  install_real_engine();
  auto helper = std::make_unique<HelperService>();
  const json first = tunnel_request(scenario.engine, 0, scenario.kill_switch, scenario.allow_lan);
  // The tunnel is up before the capture starts, so the setup's traffic is not counted.
  if (!connect_up(first, &result.failure)) return result;

  LeakCapture capture;
  if (!capture.started()) {
    result.failure = "tcpdump did not start in the world";
    return result;
  }
  auto traffic = std::make_unique<TrafficMaker>();
  // By default half-way between two rounds: a round at the very moment of the event measures how
  // fast the helper hears of it, which KESTRUN_LEAK_EVENT_AT_MS=2000 asks for.
  const char* event_at = std::getenv("KESTRUN_LEAK_EVENT_AT_MS");
  // The scenario's own time comes first, then the environment variable, then 2500. A non-numeric
  // variable makes atoi return 0, which means no wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(scenario.event_at_ms > 0
                                                            ? scenario.event_at_ms
                                                        : event_at ? std::atoi(event_at)
                                                                   : 2500));
  const std::string& name = scenario.name;
  bool reached = true;
  if (name == "steady state") {
    std::this_thread::sleep_for(8s);
  } else if (name == "engine SIGKILL, page retries") {
    const auto engines = engine_pids();
    for (const pid_t pid : engines) ::kill(pid, SIGKILL);
    // If no engine process is found, the row does not count as reached.
    reached = !engines.empty() && page_retries(first, scenario.kill_switch, &result.failure);
  } else if (name == "place switch") {
    // Place index 1 is a different place from the first connect's place 0.
    reached =
        restart_with(tunnel_request(scenario.engine, 1, scenario.kill_switch, scenario.allow_lan),
                     scenario.kill_switch, &result.failure);
  } else if (name == "connect over a running tunnel") {
    reached =
        connect_up(tunnel_request(scenario.engine, 1, scenario.kill_switch, scenario.allow_lan),
                   &result.failure);
  } else if (name == "helper SIGTERM, restart, page retries") {
    // Both helper rows reuse the first request, as the page would retry its last connect.
    helper->terminate();
    helper = std::make_unique<HelperService>();
    reached = page_retries(first, scenario.kill_switch, &result.failure);
  } else if (name == "helper SIGKILL, restart, page retries") {
    ::kill(helper->pid(), SIGKILL);
    helper->wait();
    helper = std::make_unique<HelperService>();
    reached = page_retries(first, scenario.kill_switch, &result.failure);
  } else if (name == "reboot (no record, no table), helper start: traffic flows") {
    // What a reboot leaves: no process, no table in the new kernel, an empty /run. The user has
    // not connected yet, so traffic goes out directly: this row counts it, it is no leak.
    ::kill(helper->pid(), SIGKILL);
    helper->wait();
    // Clears the helper's /run state and both nft tables. The new helper then has 3 s to report
    // "down".
    std::filesystem::remove_all("/run/kestrun-helper");
    for (const char* table : {"kestrun_helper", "kestrun_dns"})
      run({"/usr/sbin/nft", "delete", "table", "inet", table});
    helper = std::make_unique<HelperService>();
    std::this_thread::sleep_for(3s);
    reached = state_now() == "down";
    if (!reached) result.failure = "the helper did not start down";
  } else if (name == "kill switch toggled") {
    // restart_with gets the old kill switch and the request the new one. One of the two is always
    // on, so this row always connects over the running tunnel.
    reached =
        restart_with(tunnel_request(scenario.engine, 0, !scenario.kill_switch, scenario.allow_lan),
                     scenario.kill_switch, &result.failure);
  } else if (name == "allow-LAN toggled") {
    // Disconnects first only when the kill switch is off, since the kill switch stays unchanged
    // here.
    reached =
        restart_with(tunnel_request(scenario.engine, 0, scenario.kill_switch, !scenario.allow_lan),
                     scenario.kill_switch, &result.failure);
  } else {
    reached = false;
    result.failure = "unknown scenario";
  }
  // Three more seconds of traffic after recovery catch leaks just after the tunnel returns.
  if (reached) std::this_thread::sleep_for(3s);
  // Rounds are read before the traffic maker is stopped and joined. The 500 ms then lets the last
  // packets reach tcpdump before SIGINT.
  result.rounds = traffic->rounds();
  traffic.reset();
  std::this_thread::sleep_for(500ms);
  result.packets = capture.stop();
  result.ran = reached;
  // Disconnects before the helper and capture objects are destroyed at return.
  Client(30s).request(R"({"cmd":"disconnect"})");
  return result;
}

std::string summarize(const std::vector<std::string>& packets) {
  int tcp = 0, udp = 0, icmp = 0, dns = 0;
  for (const auto& p : packets) {
    // Anything to the resolver's port 53 is counted as dns first, even over TCP. After that come
    // ICMP and UDP, and any other line counts as tcp. An empty list prints just "0".
    if (p.find(std::string(kResolver) + ".53:") != std::string::npos) {
      ++dns;
    } else if (p.find(": ICMP") != std::string::npos) {
      ++icmp;
    } else if (p.find(": UDP") != std::string::npos) {
      ++udp;
    } else {
      ++tcp;
    }
  }
  std::ostringstream out;
  out << packets.size();
  if (!packets.empty())
    out << " (tcp " << tcp << ", udp " << udp << ", icmp " << icmp << ", dns " << dns << ")";
  return out.str();
}

}  // namespace kestrun::helper::testing
