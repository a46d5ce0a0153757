/*
 * Tests the engine configuration in two ways. Whole rendered texts are compared against golden
 * files on disk, one per engine and flag combination. Single properties of the built JSON tree,
 * such as key order, flag effects and number types, are checked directly. Fixed engine settings,
 * control port and secret keep every rendered text identical between runs, which the golden
 * comparison depends on.
 */
#include "singbox/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestrun::helper {
namespace {

using json = nlohmann::json;

constexpr std::string_view kSecret = "00112233445566778899aabbccddeeff";

const wire::Wireguard kWireguard{
    "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=", "10.8.0.2",  "",
    "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", "10.77.2.1", 51820};
const wire::Hysteria2 kHysteria2{"fr.kestrun.test", 8443, "correct \"horse\" battery",
                                 "fr.kestrun.test"};
const wire::Reality kReality{
    "10.77.2.2",        443,      "b831381d-6324-4d53-ad4f-8cda48b30811",        "xtls-rprx-vision",
    "tls.kestrun.test", "chrome", "SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc", "0123abcd"};

// Golden files are looked up under KESTRUN_SOURCE_DIR, or under the working directory when that
// variable is unset.
std::string golden_path(std::string_view name) {
  const char* source = std::getenv("KESTRUN_SOURCE_DIR");
  return std::string(source ? source : ".") + "/helper/src/singbox/testdata/" + std::string(name) +
         ".json";
}

// Each engine with each flag combination against a file reviewed by hand; set
// KESTRUN_UPDATE_GOLDEN=1 to rewrite the files after an intended change.
TEST(RenderConfig, MatchesGoldenFiles) {
  // Three engines times two allow-LAN values times two kill-switch values give twelve files. Their
  // names look like "reality-lan-killswitch" or plain "wireguard".
  const std::vector<std::pair<std::string, wire::Engine>> engines = {
      {"wireguard", kWireguard}, {"hysteria2", kHysteria2}, {"reality", kReality}};
  const bool update = std::getenv("KESTRUN_UPDATE_GOLDEN") != nullptr;
  for (const auto& [engine_name, engine] : engines) {
    for (bool allow_lan : {false, true}) {
      for (bool kill_switch : {false, true}) {
        const std::string name =
            engine_name + (allow_lan ? "-lan" : "") + (kill_switch ? "-killswitch" : "");
        const std::string rendered = render_config(
            build_config(wire::Tunnel{engine, allow_lan, kill_switch}, 39417, kSecret));
        // The temporary stream is flushed and closed at the end of this statement. The read below
        // therefore sees the new text, and the comparison passes in update mode.
        if (update) std::ofstream(golden_path(name), std::ios::binary) << rendered;
        std::ifstream in(golden_path(name), std::ios::binary);
        // A missing golden file fails the test and prints its path, instead of comparing against
        // empty text.
        ASSERT_TRUE(in) << golden_path(name);
        std::stringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(rendered, expected.str()) << name;
      }
    }
  }
}

// Collects keys in iteration order, which lets the tests check that objects come out sorted.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

TEST(BuildConfig, Hysteria2WithoutLan) {
  // A Hysteria2 configuration has no "endpoints" key, and its six top-level keys come in ascending
  // order.
  const json config = build_config(wire::Tunnel{kHysteria2, false, true}, 1, kSecret);
  EXPECT_EQ(keys(config), (std::vector<std::string>{"dns", "experimental", "inbounds", "log",
                                                    "outbounds", "route"}));
  const json& tun = config["inbounds"][0];
  EXPECT_EQ(tun["strict_route"], true);
  EXPECT_FALSE(tun.contains("route_exclude_address"));
  EXPECT_EQ(config["route"]["rules"].size(), 2u);
  EXPECT_EQ(config["outbounds"].size(), 2u);
  EXPECT_EQ(config["outbounds"][1], (json{{"tag", "direct"}, {"type", "direct"}}));
  // The port comes from a std::uint16_t, so it is stored as an unsigned JSON number rather than as
  // text.
  EXPECT_TRUE(config["outbounds"][0]["server_port"].is_number_unsigned());
  EXPECT_EQ(config["experimental"]["clash_api"]["external_controller"], "127.0.0.1:1");
}

TEST(BuildConfig, LanAddsExcludedRangesAndRule) {
  const json config = build_config(wire::Tunnel{kHysteria2, true, false}, 1, kSecret);
  // All seven kLanRanges appear. The private-address rule sits at index 2, after sniffing and DNS
  // hijacking.
  EXPECT_EQ(config["inbounds"][0]["route_exclude_address"].size(), 7u);
  EXPECT_EQ(config["inbounds"][0]["strict_route"], false);
  EXPECT_EQ(config["route"]["rules"][2], (json{{"ip_is_private", true}, {"outbound", "direct"}}));
}

TEST(BuildConfig, WireguardEndpointAddresses) {
  wire::Wireguard wg = kWireguard;
  // Without address6 the endpoint carries only the /32 address. Setting address6 below adds the
  // /128 form after it.
  json config = build_config(wire::Tunnel{wg, false, false}, 1, kSecret);
  EXPECT_EQ(keys(config), (std::vector<std::string>{"dns", "endpoints", "experimental", "inbounds",
                                                    "log", "outbounds", "route"}));
  EXPECT_EQ(config["endpoints"][0]["address"], (json{"10.8.0.2/32"}));
  // With WireGuard, outbounds holds only the direct entry.
  EXPECT_EQ(config["outbounds"], json::array({{{"tag", "direct"}, {"type", "direct"}}}));
  EXPECT_TRUE(config["endpoints"][0]["mtu"].is_number());
  EXPECT_TRUE(config["endpoints"][0]["peers"][0]["port"].is_number());
  wg.address6 = "fd00::2";
  config = build_config(wire::Tunnel{wg, false, false}, 1, kSecret);
  EXPECT_EQ(config["endpoints"][0]["address"], (json{"10.8.0.2/32", "fd00::2/128"}));
}

TEST(BuildConfig, EmptyRealityFlowIsStillWritten) {
  wire::Reality re = kReality;
  // An empty flow is still written as an empty text, not dropped from the outbound.
  re.flow = "";
  const json config = build_config(wire::Tunnel{re, false, false}, 1, kSecret);
  ASSERT_TRUE(config["outbounds"][0].contains("flow"));
  EXPECT_EQ(config["outbounds"][0]["flow"], "");
}

TEST(RenderConfig, TextsReadBackUnchanged) {
  wire::Hysteria2 hy = kHysteria2;
  // The quote, backslash, DEL and two-byte character exercise the escaper. The text must parse
  // back to the same bytes and must not end with a newline.
  hy.password = "q\"uo\\te\x7f é";
  const std::string text = render_config(build_config(wire::Tunnel{hy, false, false}, 1, kSecret));
  EXPECT_NE(text.find(R"("password": "q\"uo\\te)"), std::string::npos);
  EXPECT_EQ(json::parse(text)["outbounds"][0]["password"], hy.password);
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace kestrun::helper
