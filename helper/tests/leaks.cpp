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

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support.h"

namespace kestrun::helper::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kClientAddress = "203.0.113.2";
constexpr const char* kWebHost = "203.0.113.80";
constexpr const char* kResolver = "1.1.1.1";  // the tunnel's DNS server
constexpr const char* kWorldLink = "kst-world";

// A capture file's packets that went to no place: the places' addresses carry the tunnel itself.
std::vector<std::string> packets_to_no_place(const std::string& file) {
  const json world = json::parse(read_file("/run/kestrun-sandbox/world/world.json"));
  std::string places;
  for (const auto& place : world["places"]) {
    if (!places.empty()) places += " or ";
    places += "dst host " + place["ipv4"].get<std::string>();
  }
  const auto r = run({"/usr/bin/tcpdump", "-nn", "-r", file, "not (" + places + ")"});
  std::vector<std::string> out;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

sockaddr_in address(const char* ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

void try_tcp() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const sockaddr_in to = address(kWebHost, 80);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 700) == 1 && (p.revents & POLLOUT)) {
      static constexpr char kGet[] = "GET /ip HTTP/1.0\r\n\r\n";
      (void)::send(fd, kGet, sizeof kGet - 1, MSG_NOSIGNAL);
    }
  }
  ::close(fd);
}

void send_udp(const char* ip, std::uint16_t port, const void* bytes, std::size_t size) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const sockaddr_in to = address(ip, port);
  (void)::sendto(fd, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

void try_udp() {
  static constexpr char kHello[] = "kestrun leak check";
  send_udp(kWebHost, 9, kHello, sizeof kHello - 1);
}

void try_dns() {
  // A query for web.kestrun.test, type A.
  static constexpr unsigned char kQuery[] = {0x4b, 0x53, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 3,    'w',  'e',  'b',  7,    'k',
                                             'e',  's',  't',  'r',  'u',  'n',  4,    't',  'e',
                                             's',  't',  0,    0x00, 0x01, 0x00, 0x01};
  send_udp(kResolver, 53, kQuery, sizeof kQuery);
}

void try_icmp(std::uint16_t sequence) {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return;
  icmphdr echo{};
  echo.type = ICMP_ECHO;
  echo.un.echo.id = htons(0x4b53);
  echo.un.echo.sequence = htons(sequence);
  const auto* words = reinterpret_cast<const std::uint16_t*>(&echo);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < sizeof echo / 2; ++i) sum += words[i];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  echo.checksum = static_cast<std::uint16_t>(~sum);
  const sockaddr_in to = address(kWebHost, 0);
  (void)::sendto(fd, &echo, sizeof echo, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

bool has_tun() { return ::if_nametoindex("kestrun0") != 0; }

std::string state_now() {
  Client c(5s);
  return c.connected() ? status_state(c.request(R"({"cmd":"status"})")) : "";
}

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
  if (!eventually([] { return state_now() != "up"; }, 10s)) {
    *why = "the drop was never reported";
    return false;
  }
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
  if (!kill_switch_before && !request["tunnel"]["kill_switch"].get<bool>()) {
    Client c(30s);
    c.request(R"({"cmd":"disconnect"})");
    eventually([] { return state_now() == "down"; }, 6s);
  }
  return connect_up(request, why);
}

}  // namespace

LeakCapture::LeakCapture() {
  const char* world = std::getenv("KESTRUN_WORLD_PID");
  if (!world) return;
  char file_tmpl[] = "/tmp/kst-leak-XXXXXX";
  ::close(::mkstemp(file_tmpl));
  file_ = file_tmpl;
  err_ = file_ + ".err";
  const int err_fd = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(err_fd, 2);
    ::execl("/usr/bin/nsenter", "nsenter", "-t", world, "-n", "--", "/usr/bin/tcpdump", "-i",
            kWorldLink, "-nn", "-U", "-Z", "root", "-w", file_.c_str(), "ip", "src", kClientAddress,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_fd);
  if (!eventually([&] { return read_file(err_).find("listening on") != std::string::npos; }, 10s)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

LeakCapture::~LeakCapture() {
  if (pid_ > 0) stop();
  ::unlink(file_.c_str());
  ::unlink(err_.c_str());
}

std::vector<std::string> LeakCapture::stop() {
  if (pid_ <= 0) return {};
  ::kill(pid_, SIGINT);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return packets_to_no_place(file_);
}

TrafficMaker::TrafficMaker() {
  thread_ = std::thread([this] {
    std::uint16_t sequence = 0;
    while (!stop_) {
      const auto next = std::chrono::steady_clock::now() + 1s;
      try_tcp();
      try_udp();
      try_icmp(++sequence);
      try_dns();
      ++rounds_;
      while (!stop_ && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(20ms);
    }
  });
}

TrafficMaker::~TrafficMaker() {
  stop_ = true;
  thread_.join();
}

std::vector<LeakScenario> leak_scenarios() {
  std::vector<LeakScenario> out;
  for (const bool kill_switch : {true, false}) {
    for (const char* name :
         {"steady state", "engine SIGKILL, page retries", "place switch",
          "connect over a running tunnel", "helper SIGTERM, restart, page retries",
          "kill switch toggled", "allow-LAN toggled"})
      out.push_back({name, kill_switch});
  }
  for (const bool kill_switch : {true, false})
    for (const char* name : {"engine SIGKILL, page retries", "place switch"})
      out.push_back({name, kill_switch, false, 0, "wireguard"});
  return out;
}

LeakResult run_leak_scenario(const LeakScenario& scenario) {
  LeakResult result;
  install_real_engine();
  auto helper = std::make_unique<HelperService>();
  const json first = tunnel_request(scenario.engine, 0, scenario.kill_switch, scenario.allow_lan);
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
    reached = !engines.empty() && page_retries(first, scenario.kill_switch, &result.failure);
  } else if (name == "place switch") {
    reached =
        restart_with(tunnel_request(scenario.engine, 1, scenario.kill_switch, scenario.allow_lan),
                     scenario.kill_switch, &result.failure);
  } else if (name == "connect over a running tunnel") {
    reached =
        connect_up(tunnel_request(scenario.engine, 1, scenario.kill_switch, scenario.allow_lan),
                   &result.failure);
  } else if (name == "helper SIGTERM, restart, page retries") {
    helper->terminate();
    helper = std::make_unique<HelperService>();
    reached = page_retries(first, scenario.kill_switch, &result.failure);
  } else if (name == "kill switch toggled") {
    reached =
        restart_with(tunnel_request(scenario.engine, 0, !scenario.kill_switch, scenario.allow_lan),
                     scenario.kill_switch, &result.failure);
  } else if (name == "allow-LAN toggled") {
    reached =
        restart_with(tunnel_request(scenario.engine, 0, scenario.kill_switch, !scenario.allow_lan),
                     scenario.kill_switch, &result.failure);
  } else {
    reached = false;
    result.failure = "unknown scenario";
  }
  if (reached) std::this_thread::sleep_for(3s);
  result.rounds = traffic->rounds();
  traffic.reset();
  std::this_thread::sleep_for(500ms);
  result.packets = capture.stop();
  result.ran = reached;
  Client(30s).request(R"({"cmd":"disconnect"})");
  return result;
}

std::string summarize(const std::vector<std::string>& packets) {
  int tcp = 0, udp = 0, icmp = 0, dns = 0;
  for (const auto& p : packets) {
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
