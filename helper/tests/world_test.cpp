// The helper with the sandbox's world: the reachability target and, when the real engine is
// built, the world's tunnel servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/probe.h"
#include "support.h"

namespace kestrun::helper::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

json status_of(Client& c) { return json::parse(c.request(R"({"cmd":"status"})"))["status"]; }

TEST(World, ProbeAndTotalsLandInStatus) {
  KESTRUN_REQUIRE_SANDBOX();
  install_engine_double();
  HelperService helper;
  Client c;
  const auto up = json::parse(c.request(hysteria2_connect()));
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

// Tunnel requests for the world's servers, from the parameters the dev service generated.
std::vector<std::pair<std::string, std::string>> world_connects() {
  const json world = json::parse(read_file("/run/kestrun-sandbox/world/world.json"));
  const json& place = world["places"][0];
  const json& peer = world["wireguard"]["peers"][0];
  const auto tunnel = [](const json& engine) {
    return json{{"cmd", "connect"},
                {"tunnel", {{"engine", engine}, {"allow_lan", false}, {"kill_switch", true}}}}
        .dump();
  };
  return {
      {"wireguard", tunnel({{"engine", "wireguard"},
                            {"private_key", peer["private_key"]},
                            {"address", peer["address"]},
                            {"address6", peer["address6"]},
                            {"server_public", world["wireguard"]["public_key"]},
                            {"server", place["wireguard"]["server"]},
                            {"port", place["wireguard"]["port"]}})},
      {"hysteria2", tunnel({{"engine", "hysteria2"},
                            {"server", place["hysteria2"]["server"]},
                            {"port", place["hysteria2"]["port"]},
                            {"password", world["hysteria2"]["users"][0]["password"]},
                            {"sni", place["hysteria2"]["sni"]}})},
      {"reality", tunnel({{"engine", "reality"},
                          {"server", place["reality"]["server"]},
                          {"port", place["reality"]["port"]},
                          {"uuid", world["reality"]["users"][0]["uuid"]},
                          {"flow", world["reality"]["users"][0]["flow"]},
                          {"sni", place["reality"]["sni"]},
                          {"fingerprint", "chrome"},
                          {"public_key", world["reality"]["public_key"]},
                          {"short_id", world["reality"]["short_id"][0]}})},
  };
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

TEST(World, RealEngineCarriesTrafficForEachEngine) {
  KESTRUN_REQUIRE_SANDBOX();
  if (!fs::exists(bin_path("kestrun-sing-box")))
    GTEST_SKIP() << "the real engine is not built here";
  fs::create_directories("/opt/kestrun-helper");
  fs::copy_file(bin_path("kestrun-sing-box"), "/opt/kestrun-helper/sing-box",
                fs::copy_options::overwrite_existing);
  HelperService helper;
  for (const auto& [name, connect] : world_connects()) {
    SCOPED_TRACE(name);
    Client c;
    const auto up = json::parse(c.request(connect));
    ASSERT_EQ(up["ok"], true) << up.dump() << helper.err();
    EXPECT_EQ(up["status"]["state"], "up");
    EXPECT_TRUE(fs::exists("/sys/class/net/kestrun0"));
    const auto before = status_of(c);
    // Traffic from the client side through kestrun0 to the world.
    EXPECT_TRUE(probe());  // an HTTP exchange with the world's target, routed into kestrun0
    EXPECT_TRUE(eventually([&] {
      const auto s = status_of(c);
      return s["rx_bytes"] > before["rx_bytes"] && s["tx_bytes"] > before["tx_bytes"];
    }));
    EXPECT_TRUE(eventually([&] { return !status_of(c)["handshake_age_sec"].is_null(); }));
    EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
    EXPECT_FALSE(fs::exists("/sys/class/net/kestrun0"));
  }
}

}  // namespace
}  // namespace kestrun::helper::testing
