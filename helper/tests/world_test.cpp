// The helper with the sandbox's world: the reachability target and, when the real engine is
// built, the world's tunnel servers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/probe.h"
#include "support.h"

namespace kestrun::helper::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Asked of the kernel in this network namespace: /sys shows the host's interfaces.
bool has_kestrun0() { return ::if_nametoindex("kestrun0") != 0; }

json status_of(Client& c) { return json::parse(c.request(R"({"cmd":"status"})"))["status"]; }

TEST(World, ProbeAndTotalsLandInStatus) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  HelperService helper;
  Client c;
  // The double carries no tunnel: the probe goes beside it, which a kill switch would stop.
  json request = json::parse(hysteria2_connect());
  request["tunnel"]["kill_switch"] = false;
  const auto up = json::parse(c.request(request.dump()));
  ASSERT_EQ(up["ok"], true) << up.dump();
  ASSERT_TRUE(eventually([&] { return !status_of(c)["first_answer_ms"].is_null(); }));
  const auto s = status_of(c);
  EXPECT_LE(s["handshake_age_sec"].get<std::uint64_t>(), 20u);
  EXPECT_GE(s["first_answer_ms"].get<std::uint64_t>(), s["start_ms"].get<std::uint64_t>());
  EXPECT_GT(s["rx_bytes"].get<std::uint64_t>(), 0u);
  const auto down = json::parse(c.request(R"({"cmd":"disconnect"})"))["status"];
  EXPECT_TRUE(down["handshake_age_sec"].is_null());
  EXPECT_FALSE(down["first_answer_ms"].is_null());  // kept until the next connect
}

// The requests built from the world's parameters pass validation and reach an engine; with the
// double that proves everything but the tunnel itself.
TEST(World, WorldParametersAreAccepted) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  HelperService helper;
  for (const auto& [name, connect] : world_connects()) {
    Client c;
    const auto up = json::parse(c.request(connect));
    EXPECT_EQ(up["ok"], true) << name << ": " << up.dump() << helper.err();
    EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  }
}

// The world's web host: its answer names the address it saw the request come from.
constexpr const char* kWebHost = "203.0.113.80";
// The same web host on a private address behind the default route, as a LAN host behind the router.
constexpr const char* kLanHost = "10.77.9.1";
constexpr const char* kClientAddress = "203.0.113.2";

std::string seen_from(const std::string& host) {
  const auto r = run({"/usr/bin/curl", "-sS", "--max-time", "10", "http://" + host + "/ip"});
  return r.status == 0 ? r.out : "curl failed: " + r.err;
}

std::string interface_routes() { return run({"ip", "-o", "route", "show", "table", "all"}).out; }

struct TrafficCase {
  std::string engine;
  bool allow_lan;
  bool kill_switch;
  // WireGuard: a tunnel without an IPv6 address, and a place served by upstream's own daemon.
  bool without_address6 = false;
  std::string interop_place = "";
};

std::string name_of(const TrafficCase& tc) {
  return tc.engine + (tc.allow_lan ? "_lan" : "_nolan") + (tc.kill_switch ? "_killswitch" : "") +
         (tc.without_address6 ? "_noaddress6" : "") +
         (tc.interop_place.empty() ? "" : "_interop_" + tc.interop_place);
}
std::string case_name(const ::testing::TestParamInfo<TrafficCase>& info) {
  return name_of(info.param);
}
void PrintTo(const TrafficCase& tc, std::ostream* out) { *out << name_of(tc); }

class RealEngine : public ::testing::TestWithParam<TrafficCase> {};

// Through the real helper and engine: kestrun0 comes up, the web host sees the place's address
// (the request went through the tunnel and left from the server), the totals grow, the helper's
// probe answers, and a disconnect takes kestrun0 away.
TEST_P(RealEngine, CarriesTrafficThroughThePlace) {
  KESTRUN_REQUIRE_SANDBOX();
  const TrafficCase& tc = GetParam();
  if (!real_engine_has()) GTEST_SKIP() << "the real engine is not built here";
  const json world = json::parse(read_file("/run/kestrun-sandbox/world/world.json"));
  std::size_t place_index = 0;
  if (!tc.interop_place.empty()) {
    while (world["places"][place_index]["code"] != tc.interop_place) ++place_index;
    ASSERT_EQ(serve_wireguard_from_upstream(tc.interop_place), 0);
  }
  const std::string place = world["places"][place_index]["ipv4"];
  install_real_engine();
  HelperService helper;
  json request;
  for (const auto& [name, connect] : world_connects(place_index))
    if (name == tc.engine) request = json::parse(connect);
  request["tunnel"]["allow_lan"] = tc.allow_lan;
  request["tunnel"]["kill_switch"] = tc.kill_switch;
  if (tc.without_address6) request["tunnel"]["engine"]["address6"] = "";

  Client c;
  const auto up = json::parse(c.request(request.dump()));
  ASSERT_EQ(up["ok"], true) << up.dump() << helper.err()
                            << read_file("/var/lib/kestrun-helper/sing-box.log");
  EXPECT_EQ(up["status"]["state"], "up");
  // "up" is the control interface's first answer; the engine opens the TUN a moment later.
  ASSERT_TRUE(eventually(has_kestrun0, 5s));
  const auto before = status_of(c);

  EXPECT_EQ(seen_from(kWebHost), "ip=" + place + "\n")
      << read_file("/var/lib/kestrun-helper/sing-box.log");
  // The interop place's traffic went through upstream's daemon, not a server of our own.
  if (!tc.interop_place.empty()) {
    EXPECT_GT(world_interop_rx_bytes(), 0);
  }
  // Allow-LAN keeps the local network out of the tunnel; without it the LAN host is reached
  // through the place like everything else.
  EXPECT_EQ(seen_from(kLanHost), "ip=" + std::string(tc.allow_lan ? kClientAddress : place) + "\n");
  EXPECT_TRUE(eventually([&] {
    const auto s = status_of(c);
    return s["rx_bytes"] > before["rx_bytes"] && s["tx_bytes"] > before["tx_bytes"];
  })) << status_of(c).dump();
  EXPECT_TRUE(eventually([&] { return !status_of(c)["handshake_age_sec"].is_null(); }))
      << "the helper's probe never answered";
  EXPECT_TRUE(probe());

  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  EXPECT_FALSE(has_kestrun0());
  EXPECT_EQ(interface_routes().find("kestrun0"), std::string::npos) << interface_routes();
  // Without the tunnel the web host sees the client itself again.
  EXPECT_EQ(seen_from(kWebHost), "ip=" + std::string(kClientAddress) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    World, RealEngine,
    ::testing::Values(TrafficCase{"hysteria2", true, false}, TrafficCase{"hysteria2", false, false},
                      TrafficCase{"hysteria2", false, true}, TrafficCase{"hysteria2", true, true},
                      TrafficCase{"reality", true, false}, TrafficCase{"reality", false, false},
                      TrafficCase{"reality", false, true}, TrafficCase{"reality", true, true},
                      TrafficCase{"wireguard", true, false}, TrafficCase{"wireguard", false, false},
                      TrafficCase{"wireguard", false, true}, TrafficCase{"wireguard", true, true},
                      TrafficCase{"wireguard", true, false, true},
                      TrafficCase{"wireguard", true, true, false, "my"}),
    case_name);

// Another user cannot take the engine's control port: the port is below 1024, where only root may
// listen. A squatter holding every port of the ephemeral range (narrowed here) and trying every
// port the helper may pick makes no connect fail and never receives a request, nor the secret. The
// engine keeps only the network's capabilities.
TEST(World, ControlPortIsOutOfOtherUsersReach) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  write_file("/proc/sys/net/ipv4/ip_local_port_range", "41000 41063\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ::fork();
  if (squatter == 0) {
    ::close(ready[0]);
    become(1001);
    std::vector<int> listeners;
    int privileged = 0;
    for (int port = 600; port <= 41063; port = port == 1023 ? 41000 : port + 1) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0) {
        listeners.push_back(fd);
        if (port < 1024) ++privileged;
      } else {
        ::close(fd);
      }
    }
    const std::string report = std::to_string(listeners.size()) + " " + std::to_string(privileged);
    (void)!::write(ready[1], report.data(), report.size());
    ::close(ready[1]);
    // Whatever reaches a squatted port is written down.
    while (true) {
      std::vector<pollfd> polls;
      for (int fd : listeners) polls.push_back({fd, POLLIN, 0});
      if (::poll(polls.data(), polls.size(), 1000) <= 0) continue;
      for (const auto& p : polls) {
        if (!(p.revents & POLLIN)) continue;
        const int conn = ::accept(p.fd, nullptr, nullptr);
        char buf[512];
        const ssize_t n = conn >= 0 ? ::recv(conn, buf, sizeof buf, 0) : -1;
        const int log = ::open("/tmp/squatter.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
        (void)!::write(log, "connection: ", 12);
        if (n > 0) (void)!::write(log, buf, static_cast<std::size_t>(n));
        ::close(log);
        if (conn >= 0) ::close(conn);
      }
    }
  }
  ::close(ready[1]);
  char report[64] = {};
  ASSERT_GT(::read(ready[0], report, sizeof report - 1), 0);
  ::close(ready[0]);
  EXPECT_STREQ(report, "64 0") << "the squatter held: " << report;

  HelperService helper;
  for (int i = 0; i < 3; ++i) {
    Client c;
    json request = json::parse(hysteria2_connect());
    request["tunnel"]["kill_switch"] = false;
    EXPECT_EQ(status_state(c.request(request.dump())), "up") << "connect " << i << helper.err();
    const auto engines = engine_pids();
    ASSERT_EQ(engines.size(), 1u);
    // CAP_NET_BIND_SERVICE, CAP_NET_ADMIN and CAP_NET_RAW: bits 10, 12 and 13.
    EXPECT_NE(read_file("/proc/" + std::to_string(engines[0]) + "/status")
                  .find("\nCapEff:\t0000000000003400\n"),
              std::string::npos);
    EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  }
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  EXPECT_EQ(read_file("/tmp/squatter.log"), "") << "the squatter was reached";
}

}  // namespace
}  // namespace kestrun::helper::testing
