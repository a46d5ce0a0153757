// Name lookups while a tunnel is up, with the real engine in the sandbox's world: whatever resolver
// the machine uses and whatever the settings, the LAN resolver sees none of them and the answers
// come from the tunnel's DNS server, reached through the place.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "killswitch/block.h"
#include "leaks.h"
#include "support.h"

namespace kestrun::helper::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kClientAddress = "203.0.113.2";

std::string listing(const std::vector<DnsQuery>& queries) {
  std::string out;
  for (const auto& q : queries)
    out += "\n  " + q.role + " " + q.proto + " " + q.from + " " + q.name;
  return out;
}

// The tunnel's DNS server saw `name`, from the place's address: the query went through the tunnel.
bool tunnel_saw(const std::string& name, const std::string& place_ipv4) {
  for (const auto& q : dns_queries())
    if (q.role == "tunnel" && q.name == name && q.from == place_ipv4) return true;
  return false;
}

std::string seen_from(const std::string& host) {
  const auto r = run({"/usr/bin/curl", "-sS", "--max-time", "10", "http://" + host + "/ip"});
  return r.status == 0 ? r.out : "curl failed: " + r.err;
}

std::string connect(Client& c, const json& request) {
  return status_state(c.request(request.dump()));
}

std::string engine_log() { return read_file("/var/lib/kestrun-helper/sing-box.log"); }

// Both transports: one lookup over UDP, one over TCP. Each must be answered by the tunnel's DNS
// server through the place, and none may reach the LAN resolver.
void expect_lookups_through_tunnel(const std::string& resolver, const std::string& tag,
                                   const std::string& place_ipv4) {
  const std::size_t mark = dns_queries().size();
  for (const bool tcp : {false, true}) {
    ASSERT_EQ(use_resolver(resolver, tcp ? "options use-vc\n" : ""), "");
    const std::string name = tag + (tcp ? "-tcp" : "-udp") + ".dns.kestrun.test";
    EXPECT_EQ(look_up(name), kTunnelDnsMarker) << name << engine_log();
    EXPECT_TRUE(tunnel_saw(name, place_ipv4)) << name << listing(dns_queries());
  }
  ASSERT_EQ(use_resolver(resolver), "");
  const auto beside = lan_lookups_since(mark);
  EXPECT_TRUE(beside.empty()) << "lookups beside the tunnel:" << listing(beside);
}

struct DnsCase {
  const char* resolver;
  bool allow_lan;
  bool kill_switch;
  bool by_name;  // the place given by its host name, which only DNS resolves
};

std::string name_of(const DnsCase& tc) {
  std::string out = tc.resolver == std::string(kStubResolver) ? "stub" : "lan_resolver";
  return out + (tc.allow_lan ? "_lan" : "_nolan") + (tc.kill_switch ? "_killswitch" : "") +
         (tc.by_name ? "_by_name" : "_by_address");
}
void PrintTo(const DnsCase& tc, std::ostream* out) { *out << name_of(tc); }

class DnsThroughTunnel : public ::testing::TestWithParam<DnsCase> {};

TEST_P(DnsThroughTunnel, NoLookupReachesTheLanResolverWhileUp) {
  KESTRUN_REQUIRE_SANDBOX();
  if (!real_engine_has()) GTEST_SKIP() << "the real engine is not built here";
  const DnsCase& tc = GetParam();
  install_real_engine();
  ASSERT_EQ(use_resolver(tc.resolver), "");
  const WorldPlace place = world_places()[0];

  // The detector sees a lookup made without the tunnel, through the same resolver.
  std::size_t mark = dns_queries().size();
  ASSERT_EQ(look_up("before.dns.kestrun.test"), kLanDnsMarker);
  ASSERT_EQ(lan_lookups_since(mark).size(), 1u) << listing(dns_queries());
  if (tc.by_name) {
    forget_host(place.host);
    ASSERT_EQ(look_up(place.host), place.ipv4) << "the place's name is answered only by DNS";
  }

  HelperService helper;
  Client c;
  const json request = place_request("hysteria2", 0, tc.kill_switch, tc.allow_lan, tc.by_name);
  ASSERT_EQ(connect(c, request), "up") << helper.err() << engine_log();
  ASSERT_TRUE(eventually(dns_redirected, 5s)) << helper.err();
  expect_lookups_through_tunnel(tc.resolver, "up", place.ipv4);

  if (tc.allow_lan) {
    // The local network is still reached directly; only its resolver is not.
    EXPECT_EQ(seen_from("10.77.9.1"), "ip=" + std::string(kClientAddress) + "\n");
    // The engine's own lookups are not redirected: its server's name must resolve while the
    // tunnel is down. Through a plain resolv.conf they reach the LAN resolver itself.
    if (tc.resolver == std::string(kLanResolver)) {
      mark = dns_queries().size();
      EXPECT_EQ(look_up("engine.dns.kestrun.test", kEngineGid), kLanDnsMarker);
      EXPECT_EQ(lan_lookups_since(mark).size(), 1u) << listing(dns_queries());
    }
  }
  if (tc.by_name) {
    // A new engine over the running tunnel looks its server up again, then the redirect returns.
    ASSERT_EQ(connect(c, request), "up") << helper.err() << engine_log();
    ASSERT_TRUE(eventually(dns_redirected, 5s)) << helper.err();
    expect_lookups_through_tunnel(tc.resolver, "again", place.ipv4);
  }

  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  EXPECT_FALSE(dns_redirected());
  mark = dns_queries().size();
  EXPECT_EQ(look_up("after.dns.kestrun.test"), kLanDnsMarker);
  EXPECT_EQ(lan_lookups_since(mark).size(), 1u) << listing(dns_queries());
  EXPECT_EQ(helper.err().find("DNS redirect"), std::string::npos) << helper.err();
}

std::vector<DnsCase> all_cases() {
  std::vector<DnsCase> out;
  for (const char* resolver : {kLanResolver, kStubResolver})
    for (const bool allow_lan : {true, false})
      for (const bool kill_switch : {false, true})
        for (const bool by_name : {false, true})
          out.push_back({resolver, allow_lan, kill_switch, by_name});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Dns, DnsThroughTunnel, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return name_of(info.param); });

// IPv6 resolvers on the local network: a unique-local one is redirected like any other; a
// link-local one cannot be (the query is bound to the link), so it is dropped rather than sent and
// the lookup goes on to the next server.
class Ipv6Resolver : public ::testing::TestWithParam<bool> {};

TEST_P(Ipv6Resolver, NoLookupReachesTheLanResolverWhileUp) {
  KESTRUN_REQUIRE_SANDBOX();
  if (!real_engine_has()) GTEST_SKIP() << "the real engine is not built here";
  const bool kill_switch = GetParam();
  install_real_engine();
  ASSERT_EQ(run({"/usr/sbin/ip", "-6", "addr", "add", "fd77:9::2/64", "dev", "kst-client", "nodad"})
                .status,
            0);
  const char* source = std::getenv("KESTRUN_SOURCE_DIR");
  const std::string sandbox = std::string(source ? source : ".") + "/tests/e2e/sandbox/sandbox";
  ASSERT_EQ(run({sandbox, "world", "--", "ip", "-6", "addr", "add", "fd77:9::1/64", "dev",
                 "kst-world", "nodad"})
                .status,
            0);
  const ::kestrun::helper::testing::Run ll = run({sandbox, "world", "--", "ip", "-6", "-o", "addr",
                                                  "show", "dev", "kst-world", "scope", "link"});
  const auto at = ll.out.find("inet6 ");
  ASSERT_NE(at, std::string::npos) << ll.out << ll.err;
  const std::string link_local = ll.out.substr(at + 6, ll.out.find('/', at) - at - 6);
  // Lookups wait for the link's addresses to have passed duplicate detection.
  ASSERT_TRUE(eventually(
      [&] {
        return run({"/usr/sbin/ip", "-6", "addr", "show", "tentative"}).out.empty() &&
               run({sandbox, "world", "--", "ip", "-6", "addr", "show", "tentative"}).out.empty();
      },
      10s));
  const std::string ula = "nameserver fd77:9::1\noptions timeout:1 attempts:1\n";
  const std::string link_local_first = "nameserver " + link_local + "%kst-client\n" + ula;
  const WorldPlace place = world_places()[0];

  for (const std::string& conf : {ula, link_local_first}) {
    mount_resolv_conf(conf);
    const std::size_t mark = dns_queries().size();
    EXPECT_EQ(look_up("before.dns.kestrun.test"), kLanDnsMarker) << conf;
    EXPECT_EQ(lan_lookups_since(mark).size(), 1u) << conf << listing(dns_queries());
  }

  HelperService helper;
  Client c;
  ASSERT_EQ(connect(c, place_request("hysteria2", 0, kill_switch, true)), "up") << helper.err();
  ASSERT_TRUE(eventually(dns_redirected, 5s)) << helper.err();
  for (const std::string& conf : {ula, link_local_first}) {
    mount_resolv_conf(conf);
    const std::size_t mark = dns_queries().size();
    const std::string name = "v6-" + std::to_string(conf.size()) + ".dns.kestrun.test";
    EXPECT_EQ(look_up(name), kTunnelDnsMarker) << conf << engine_log();
    EXPECT_TRUE(tunnel_saw(name, place.ipv4)) << conf << listing(dns_queries());
    const auto beside = lan_lookups_since(mark);
    EXPECT_TRUE(beside.empty()) << conf << "lookups beside the tunnel:" << listing(beside);
  }
  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
}

INSTANTIATE_TEST_SUITE_P(Dns, Ipv6Resolver, ::testing::Bool(), [](const auto& info) {
  return info.param ? "killswitch" : "no_killswitch";
});

}  // namespace
}  // namespace kestrun::helper::testing
