// The kill switch's promise, measured with the real engine: nothing leaves outside the tunnel;
// and the block that keeps it never outlives the user's disconnect.
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "killswitch/block.h"
#include "leaks.h"
#include "support.h"

namespace kestrun::helper::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

std::string listing(const std::vector<std::string>& packets) {
  std::string out;
  for (const auto& p : packets) out += "\n  " + p;
  return out;
}

// When the death comes (ms after the traffic starts), and the tunnel it kills.
struct DeathCase {
  int at_ms;
  const char* engine;
};

class DeadEngine : public ::testing::TestWithParam<DeathCase> {};

// The engine dies under the user; the page's retries bring a new one up 3 seconds later. With
// the kill switch on, nothing may leave outside the tunnel in between: neither between two rounds
// of traffic nor from a round sent at the very moment of the death, before the helper hears of it.
TEST_P(DeadEngine, NothingLeavesWithTheKillSwitch) {
  KESTRUN_REQUIRE_SANDBOX();
  if (!real_engine_has()) GTEST_SKIP() << "the real engine is not built here";
  const LeakResult r = run_leak_scenario(
      {"engine SIGKILL, page retries", true, false, GetParam().at_ms, GetParam().engine});
  ASSERT_TRUE(r.ran) << r.failure;
  EXPECT_GE(r.rounds, 5);
  EXPECT_TRUE(r.packets.empty()) << summarize(r.packets) << listing(r.packets);
}

INSTANTIATE_TEST_SUITE_P(Leak, DeadEngine,
                         ::testing::Values(DeathCase{2500, "hysteria2"},
                                           DeathCase{2000, "hysteria2"},
                                           DeathCase{2000, "wireguard"}),
                         [](const auto& info) {
                           return std::string(info.param.engine) +
                                  (info.param.at_ms == 2000 ? "_on_a_round" : "_between_rounds");
                         });

Run nft_table() { return run({"/usr/sbin/nft", "list", "table", "inet", "kestrun_helper"}); }
bool blocked() { return nft_table().status == 0; }
// The held shape: the table without the engine's way out.
bool held() {
  const Run r = nft_table();
  return r.status == 0 && r.out.find("skgid") == std::string::npos;
}

std::string connect_with(bool kill_switch, bool allow_lan) {
  json request = json::parse(hysteria2_connect());
  request["tunnel"]["kill_switch"] = kill_switch;
  request["tunnel"]["allow_lan"] = allow_lan;
  return request.dump();
}

// Up through the engine double, then its engine killed (when: `*killed_at`); the helper has seen
// the death.
void connect_and_kill_engine(Client& c, bool kill_switch, bool allow_lan,
                             std::chrono::steady_clock::time_point* killed_at = nullptr) {
  ASSERT_EQ(status_state(c.request(connect_with(kill_switch, allow_lan))), "up");
  const auto engines = engine_pids();
  ASSERT_EQ(engines.size(), 1u);
  if (killed_at) *killed_at = std::chrono::steady_clock::now();
  ::kill(engines[0], SIGKILL);
  ASSERT_TRUE(eventually([&] { return status_state(c.request(R"({"cmd":"status"})")) == "down"; }));
}

// A kill switch engine's death, and the block it leaves.
void block_by_engine_death(Client& c) {
  connect_and_kill_engine(c, true, false);
  ASSERT_TRUE(eventually(held, 5s));
}

struct BlockCase {
  bool kill_switch;
  bool allow_lan;
};

class BlockAfterDeath : public ::testing::TestWithParam<BlockCase> {};

// An engine started with the kill switch that dies leaves the block (with the LAN ranges only
// under allow-LAN) until the user's disconnect; without the kill switch there is none.
TEST_P(BlockAfterDeath, HeldUntilDisconnectOnlyWithTheKillSwitch) {
  KESTRUN_REQUIRE_SANDBOX();
  const BlockCase bc = GetParam();
  install_engine_double();
  HelperService helper;
  Client c;
  std::chrono::steady_clock::time_point killed_at;
  connect_and_kill_engine(c, bc.kill_switch, bc.allow_lan, &killed_at);
  if (!bc.kill_switch) {
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(blocked()) << nft_table().out;
    return;
  }
  ASSERT_TRUE(eventually(held, 5s)) << helper.err();
  std::printf("held block in place %lld ms after the engine's SIGKILL\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - killed_at)
                                         .count()));
  const std::string rules = nft_table().out;
  EXPECT_NE(rules.find("policy drop"), std::string::npos) << rules;
  EXPECT_NE(rules.find("oifname \"lo\" accept"), std::string::npos) << rules;
  EXPECT_EQ(rules.find("192.168.0.0/16") != std::string::npos, bc.allow_lan) << rules;
  EXPECT_EQ(json::parse(c.request(R"({"cmd":"status"})"))["status"]["error"], "backend");

  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  EXPECT_FALSE(blocked()) << nft_table().out;
  EXPECT_EQ(helper.err().find("kill switch block"), std::string::npos) << helper.err();
}

INSTANTIATE_TEST_SUITE_P(Leak, BlockAfterDeath,
                         ::testing::Values(BlockCase{true, false}, BlockCase{true, true},
                                           BlockCase{false, false}),
                         [](const auto& info) {
                           return std::string(info.param.kill_switch ? "killswitch" : "nokill") +
                                  (info.param.allow_lan ? "_lan" : "");
                         });

// Every shape of the table is one nft transaction the kernel takes, the resolver's way out too
// (this machine may have no such account).
TEST(Leak, EveryShapeOfTheTableLoads) {
  KESTRUN_REQUIRE_SANDBOX();
  for (const bool allow_lan : {false, true}) {
    for (const std::string& script :
         {held_table_script(allow_lan), armed_table_script(allow_lan, {kEngineGid, std::nullopt}),
          armed_table_script(allow_lan, {kEngineGid, uid_t{1234}})}) {
      const std::string file = "/tmp/kst-table.nft";
      write_file(file, script);
      const auto r = run({"/usr/sbin/nft", "-c", "-f", file});
      EXPECT_EQ(r.status, 0) << r.err << script;
    }
  }
  EXPECT_FALSE(blocked());  // a check loads nothing
}

// A kill switch connect arms the block with the engine in it: the engine's group and the tunnel
// pass, from the connect until the disconnect; without the kill switch there is none.
TEST(Leak, ArmedFromAKillSwitchConnectToTheDisconnect) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  HelperService helper;
  Client c;
  for (const bool allow_lan : {false, true}) {
    ASSERT_EQ(status_state(c.request(connect_with(true, allow_lan))), "up");
    const std::string rules = nft_table().out;
    EXPECT_NE(rules.find("oifname \"kestrun0\" accept"), std::string::npos) << rules;
    EXPECT_NE(rules.find("meta skgid 2080374785 accept"), std::string::npos) << rules;
    EXPECT_EQ(rules.find("192.168.0.0/16") != std::string::npos, allow_lan) << rules;
    EXPECT_EQ(rules.find("224.0.0.0/4") != std::string::npos, allow_lan) << rules;
    const auto engines = engine_pids();
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_NE(read_file("/proc/" + std::to_string(engines[0]) + "/status")
                  .find("\nGid:\t2080374785\t2080374785\t2080374785\t2080374785\n"),
              std::string::npos);
  }
  EXPECT_EQ(status_state(c.request(connect_with(false, false))), "up");
  EXPECT_TRUE(eventually([] { return !blocked(); }, 10s)) << nft_table().out;
  EXPECT_EQ(status_state(c.request(connect_with(true, false))), "up");
  EXPECT_TRUE(blocked());
  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  EXPECT_FALSE(blocked()) << nft_table().out;
  EXPECT_EQ(helper.err().find("kill switch block"), std::string::npos) << helper.err();
}

// The next connect's engine carries the tunnel: the block goes (the double opens no TUN, so
// after the wait for its routes).
TEST(Leak, BlockLiftedWhenTheNextConnectIsUp) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  HelperService helper;
  Client c;
  block_by_engine_death(c);
  EXPECT_EQ(status_state(c.request(connect_with(false, false))), "up");
  EXPECT_TRUE(eventually([] { return !blocked(); }, 10s));
}

// A connect that fails keeps the block: the engine is still not carrying the tunnel.
TEST(Leak, BlockKeptWhenTheNextConnectFails) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  HelperService helper;
  Client c;
  block_by_engine_death(c);
  ::unlink("/opt/kestrun-helper/sing-box");
  EXPECT_EQ(json::parse(c.request(connect_with(true, false)))["error"], "backend");
  EXPECT_TRUE(blocked());
  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  EXPECT_FALSE(blocked());
}

// A kill switch session's block outlives the helper: its stop (SIGTERM, as systemctl and a package
// upgrade do) and its crash (SIGKILL) leave the held table, and the next start keeps it, until the
// user's disconnect; a reboot (no record under /run, no table in the new kernel) starts clean, and
// uninstall removes it. The engine never outlives its helper.
struct HelperEnd {
  const char* name;
  int signal;
};

class HelperLife : public ::testing::TestWithParam<HelperEnd> {};

TEST_P(HelperLife, KillSwitchSessionStaysBlockedUntilTheDisconnect) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  {
    HelperService helper;
    Client c;
    ASSERT_EQ(status_state(c.request(connect_with(true, false))), "up");
    ASSERT_EQ(engine_pids().size(), 1u);
    ::kill(helper.pid(), GetParam().signal);
    helper.wait();
    EXPECT_TRUE(blocked()) << "the helper's end let the block go";
    EXPECT_TRUE(eventually([] { return engine_pids().empty(); }, 5s))
        << "the engine outlived its helper";
  }
  HelperService restarted;
  Client c;
  EXPECT_TRUE(held()) << "the start did not keep the held block: " << nft_table().out;
  EXPECT_EQ(status_state(c.request(R"({"cmd":"status"})")), "down");
  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  EXPECT_FALSE(blocked()) << nft_table().out;
  EXPECT_FALSE(fs::exists("/run/kestrun-helper/killswitch"));
}

INSTANTIATE_TEST_SUITE_P(Leak, HelperLife,
                         ::testing::Values(HelperEnd{"sigterm", SIGTERM},
                                           HelperEnd{"sigkill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the kill switch the helper's stop leaves nothing behind, and neither does its start.
TEST(Leak, PlainTunnelLeavesNoBlockAcrossTheHelpersStop) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  {
    HelperService helper;
    Client c;
    ASSERT_EQ(status_state(c.request(connect_with(false, false))), "up");
    EXPECT_EQ(helper.terminate(), 0);
    EXPECT_FALSE(blocked());
  }
  HelperService restarted;
  EXPECT_FALSE(blocked());
  EXPECT_TRUE(engine_pids().empty());
}

// A reboot: the kernel forgets the table and /run starts empty; nothing blocks before the user
// connects. And a stale table with no record is removed at the start; uninstall removes a held one.
TEST(Leak, RebootStartsCleanAndUninstallEndsTheSession) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  {
    HelperService helper;
    Client c;
    ASSERT_EQ(status_state(c.request(connect_with(true, false))), "up");
    ::kill(helper.pid(), SIGKILL);
    helper.wait();
  }
  ASSERT_TRUE(blocked());
  fs::remove_all("/run/kestrun-helper");
  {
    HelperService after_reboot;
    EXPECT_FALSE(blocked()) << "a table with no session record survived the start";
  }
  {
    HelperService helper;
    Client c;
    ASSERT_EQ(status_state(c.request(connect_with(true, false))), "up");
    EXPECT_EQ(helper.terminate(), 0);
  }
  ASSERT_TRUE(blocked());
  const auto un = run({bin_path("kestrun-helper"), "uninstall"});
  EXPECT_EQ(un.status, 0) << un.err;
  EXPECT_FALSE(blocked()) << "uninstall left the block";
  EXPECT_FALSE(fs::exists("/run/kestrun-helper/killswitch"));
}

// With the real engine: the helper killed under a running tunnel takes its engine along; the new
// helper's disconnect reports "down" and traffic leaves directly again (without the kill switch),
// or stays blocked until that disconnect (with it).
class HelperKilledUnderTheTunnel : public ::testing::TestWithParam<bool> {};

TEST_P(HelperKilledUnderTheTunnel, LeavesNoEngineAndTheBlockToTheDisconnect) {
  KESTRUN_REQUIRE_SANDBOX();
  if (!real_engine_has()) GTEST_SKIP() << "the real engine is not built here";
  const bool kill_switch = GetParam();
  install_real_engine();
  json request;
  for (const auto& [name, connect] : world_connects())
    if (name == "hysteria2") request = json::parse(connect);
  request["tunnel"]["kill_switch"] = kill_switch;
  const auto direct = [] {
    return run({"/usr/bin/curl", "-sS", "--max-time", "3", "http://203.0.113.80/ip"}).out;
  };
  {
    HelperService helper;
    Client c;
    ASSERT_EQ(status_state(c.request(request.dump())), "up") << helper.err();
    ASSERT_TRUE(eventually([] { return ::if_nametoindex("kestrun0") != 0; }, 5s));
    ::kill(helper.pid(), SIGKILL);
    helper.wait();
  }
  EXPECT_TRUE(eventually([] { return engine_pids().empty(); }, 5s))
      << "the engine outlived its helper";
  HelperService restarted;
  Client c;
  EXPECT_EQ(direct(), kill_switch ? "" : "ip=203.0.113.2\n");
  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  EXPECT_EQ(direct(), "ip=203.0.113.2\n");
  EXPECT_TRUE(engine_pids().empty());
}

INSTANTIATE_TEST_SUITE_P(Leak, HelperKilledUnderTheTunnel, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "killswitch" : "plain");
});

}  // namespace
}  // namespace kestrun::helper::testing
