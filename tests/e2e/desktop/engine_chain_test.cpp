// The whole chain with the real engine, in the sandbox's world: kestrun-desktop under Xvfb, driven
// through its bridge by WebDriver; the page takes its session from the dev service, the shell
// installs the real helper through pkexec and connects with the place's Hysteria2 link, and the
// traffic crosses the tunnel to the world.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"

namespace kestrun::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// hysteria2://PASSWORD@SERVER:PORT/?sni=SNI#LABEL -> the helper's tunnel request.
// Asked of the kernel in this network namespace: /sys shows the host's interfaces.
bool has_kestrun0() { return ::if_nametoindex("kestrun0") != 0; }

json hysteria2_tunnel(const std::string& link) {
  static const std::regex shape(R"(^hysteria2://([^@]+)@([0-9.]+):(\d+)/\?sni=([^&#]+)#.*$)");
  std::smatch m;
  if (!std::regex_match(link, m, shape)) return nullptr;
  return {{"engine",
           {{"engine", "hysteria2"},
            {"server", m[2].str()},
            {"port", std::stoi(m[3].str())},
            {"password", m[1].str()},
            {"sni", m[4].str()}}},
          {"allow_lan", true},
          {"kill_switch", false}};
}

TEST(EngineChain, PageToWorldThroughTheRealEngine) {
  if (!std::getenv("KESTRUN_SANDBOX") || !std::getenv("KESTRUN_WORLD_PID"))
    GTEST_SKIP() << "runs inside tests/e2e/sandbox with its world";
  const fs::path bin = bin_dir();
  if (!fs::exists(bin / "kestrun-sing-box")) GTEST_SKIP() << "the real engine is not built here";
  const json profile =
      json::parse(read_text(fs::path(KESTRUN_SOURCE_ROOT) / "deploy/profiles/dev.json"));
  const json world = json::parse(read_text("/run/kestrun-sandbox/world/world.json"));
  const std::string place = world["places"][0]["ipv4"];

  Desktop desktop;
  desktop.start_tray_host();
  const fs::path app = "/tmp/kestrun-app";
  fs::create_directories(app);
  for (const auto& [from, to] : {std::pair{"kestrun-desktop", "kestrun-desktop"},
                                 {"kestrun-helper", "kestrun-helper"},
                                 {"kestrun-sing-box", "kestrun-sing-box"}})
    fs::copy_file(bin / from, app / to, fs::copy_options::overwrite_existing);

  Driver d(app / "kestrun-desktop");
  d.run(
      "window.__events = []; window.kestrunShell.listen('tunnel-state', s => "
      "window.__events.push(s));");
  // The page's own requests: its session from the service, then its public address.
  const std::string session_script =
      "const done = arguments[arguments.length - 1];"
      "fetch(" +
      json(profile["api_base"].get<std::string>() + "/session").dump() +
      ", {headers: {'X-Kestrun-Key': 'KST-DEMO-VALD-0001', "
      "'X-Device': '0123456789abcdef0123456789abcdef'}})"
      ".then(r => r.json()).then(b => done(b.protocols['hysteria2@fr'] || JSON.stringify(b)),"
      " e => done('error ' + e));";
  const std::string trace_script =
      "const done = arguments[arguments.length - 1];"
      "fetch(" +
      profile["public_ip_url"].dump() +
      ").then(r => r.text())"
      ".then(t => done((t.match(/^ip=.*$/m) || ['no ip'])[0]), e => done('error ' + e));";
  const json link = d.run_async(session_script);
  ASSERT_TRUE(link.is_string()) << link.dump();
  const json tunnel = hysteria2_tunnel(link.get<std::string>());
  ASSERT_FALSE(tunnel.is_null()) << link.dump();
  EXPECT_EQ(d.run_async(trace_script), "ip=203.0.113.2");  // before: the client itself

  ASSERT_EQ(d.invoke("tunnel_prepare", json::object()), json({{"ok", true}}));
  ASSERT_EQ(d.invoke("tunnel_connect", {{"tunnel", tunnel}}), json({{"ok", nullptr}}));
  ASSERT_TRUE(
      wait_until([&] { return d.run("return window.__events.includes('up');") == true; }, 20s))
      << d.run("return window.__events;").dump();
  EXPECT_TRUE(wait_until(has_kestrun0, 5s));

  // Through the tunnel the world sees the place, for the page and for any program alike.
  EXPECT_EQ(d.run_async(trace_script), "ip=" + place);
  EXPECT_EQ(Desktop::capture("curl -sS --max-time 10 http://203.0.113.80/ip"),
            "ip=" + place + "\n");
  const json first = d.invoke("tunnel_stats", json::object());
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_EQ(Desktop::capture("curl -sS --max-time 20 -o /dev/null -w '%{size_download}' "
                             "http://203.0.113.80/bytes/4000000"),
            "4000000");
  json stats;
  EXPECT_TRUE(wait_until(
      [&] {
        stats = d.invoke("tunnel_stats", json::object())["ok"];
        return stats.is_object() &&
               stats["rxBytes"].get<double>() >= first["ok"]["rxBytes"].get<double>() + 4000000;
      },
      15s))
      << first.dump() << " then " << stats.dump();
  EXPECT_TRUE(wait_until(
      [&] { return !d.invoke("tunnel_stats", json::object())["ok"]["handshakeAgeSec"].is_null(); },
      20s));

  ASSERT_EQ(d.invoke("tunnel_disconnect", json::object()), json({{"ok", nullptr}}));
  EXPECT_TRUE(wait_until(
      [&] { return d.run("return window.__events[window.__events.length - 1];") == "down"; }, 20s))
      << d.run("return window.__events;").dump();
  EXPECT_FALSE(has_kestrun0());
}

}  // namespace
}  // namespace kestrun::e2e
