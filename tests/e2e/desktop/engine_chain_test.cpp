// The whole chain with the real engine, in the sandbox's world: kestrun-desktop under Xvfb, its
// page pressed through WebDriver as a user presses it; the shell installs the real helper through
// pkexec, the helper runs the engine, and the traffic crosses the tunnel to the world.
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "harness.h"

namespace kestrun::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const fs::path kEngineConfig = "/var/lib/kestrun-helper/config.json";
const fs::path kInstalledEngine = "/opt/kestrun-helper/sing-box";
const char* const kWebHost = "http://203.0.113.80";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asked of the kernel in this network namespace: /sys shows the host's interfaces.
bool has_kestrun0() { return ::if_nametoindex("kestrun0") != 0; }

// The address a host in the world sees this machine's requests come from.
std::string seen_from() {
  return Desktop::capture(std::string("curl -sS --max-time 10 ") + kWebHost + "/ip");
}

std::string place_address(const std::string& code) {
  const json world = json::parse(read_text("/run/kestrun-sandbox/world/world.json"));
  for (const auto& p : world["places"])
    if (p["code"] == code) return p["ipv4"];
  return "";
}

// The engine configuration the helper last wrote, or null.
json engine_config() {
  const json c = json::parse(read_text(kEngineConfig), nullptr, false);
  return c.is_discarded() ? json() : c;
}

std::string config_server(const json& config) {
  if (!config.is_object() || !config.contains("outbounds")) return "";
  for (const auto& o : config["outbounds"])
    if (o.contains("server")) return o["server"];
  return "";
}

json tun_inbound(const json& config) {
  if (config.is_object() && config.contains("inbounds"))
    for (const auto& i : config["inbounds"])
      if (i.value("type", "") == "tun") return i;
  return nullptr;
}

std::vector<pid_t> engine_pids() {
  std::vector<pid_t> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) == kInstalledEngine) pids.push_back(std::stoi(name));
  }
  return pids;
}

// What Home's arch shows: off, busy, on, error; "" when Home is not shown.
std::string arch(Driver& d) {
  const json s = d.run(
      "const a = document.querySelector('.k-main .k-arch-area svg[data-state]');"
      "return a ? a.dataset.state : '';");
  return s.is_string() ? s.get<std::string>() : "";
}

const std::string kArch = "//*[contains(@class, 'k-arch-area')]//*[@role='button' or self::button]";

// The session figures' accessible texts ("Time: 0:05", "Data: 4.2 MB" with a no-break space,
// "Your IP: …").
json figures(Driver& d) {
  return d.run(
      "return [...document.querySelectorAll('.k-stat')].map(e => e.getAttribute('aria-label'));");
}

std::string figure(Driver& d, const std::string& name) {
  for (const auto& f : figures(d)) {
    const std::string s = f.is_string() ? f.get<std::string>() : "";
    if (s.rfind(name + ": ", 0) == 0) return s.substr(name.size() + 2);
  }
  return "";
}

// Presses the arch and waits for "on"; the first tunnel ever ends on its own page, which Done
// closes.
::testing::AssertionResult connect_by_arch(Driver& d) {
  if (!d.press(kArch)) return ::testing::AssertionFailure() << "no arch to press: " << d.text();
  const bool up = wait_until(
      [&] {
        if (!d.find("//*[contains(@class, 'k-first')]//button").empty())
          d.press("//*[contains(@class, 'k-first')]//button");
        return arch(d) == "on";
      },
      40s);
  if (!up) return ::testing::AssertionFailure() << "arch " << arch(d) << "; page: " << d.text();
  return ::testing::AssertionSuccess();
}

class EngineChain : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUN_SANDBOX") || !std::getenv("KESTRUN_WORLD_PID"))
      GTEST_SKIP() << "runs inside tests/e2e/sandbox with its world";
    if (!fs::exists(bin_dir() / "kestrun-sing-box")) GTEST_SKIP() << "the real engine is not built";
    desktop_ = std::make_unique<Desktop>();
    desktop_->start_tray_host();
    desktop_->unlock_keyring();
    d_ = std::make_unique<Driver>(lay_out_app());
    // A user whose key is stored and whose first run is behind them, on Hysteria2: the first run's
    // test carries the default protocol, WireGuard.
    ASSERT_EQ(d_->invoke("secret_set", {{"name", "accessKey"}, {"value", "KST-DEMO-VALD-0001"}}),
              json({{"ok", nullptr}}));
    d_->run(
        "localStorage.setItem('kestrun.prefs.v1', JSON.stringify({onboarded: true, lang: 'en', "
        "protocol: 'hysteria2'})); setTimeout(() => location.reload(), 0); return true;");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(wait_until([&] { return arch(*d_) == "off"; }, 30s)) << d_->text();
  }
  void TearDown() override {
    d_.reset();
    desktop_.reset();
  }
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Driver> d_;
};

TEST_F(EngineChain, TheArchCarriesRealTrafficAndEveryWayOffEndsIt) {
  Driver& d = *d_;
  const std::string fr = place_address("fr"), my = place_address("my");
  ASSERT_FALSE(fr.empty() || my.empty());
  EXPECT_EQ(seen_from(), "ip=203.0.113.2\n");  // before: the client itself

  // The arch: on, real traffic through the place, the page's figures growing.
  ASSERT_TRUE(connect_by_arch(d));
  EXPECT_TRUE(has_kestrun0());
  EXPECT_EQ(config_server(engine_config()), fr);
  EXPECT_EQ(seen_from(), "ip=" + fr + "\n");
  EXPECT_TRUE(wait_until([&] { return !figure(d, "Data").empty(); }, 10s)) << figures(d).dump();
  const std::string data0 = figure(d, "Data"), time0 = figure(d, "Time");
  EXPECT_EQ(Desktop::capture(std::string("curl -sS --max-time 20 -o /dev/null -w "
                                         "'%{size_download}' ") +
                             kWebHost + "/bytes/4000000"),
            "4000000");
  // The download (4 MB) shows in the data figure, and the time runs.
  EXPECT_TRUE(wait_until(
      [&] {
        // A no-break space holds the number to its unit.
        return figure(d, "Data").find("\u00a0MB") != std::string::npos &&
               figure(d, "Time") != time0;
      },
      10s))
      << "before " << data0 << ", " << time0 << "; now " << figures(d).dump();
  // The page's own request for its public address went through the tunnel too.
  EXPECT_TRUE(wait_until([&] { return figure(d, "Your IP") == fr; }, 10s)) << figures(d).dump();

  // Pressed again: off, and the tunnel is gone.
  ASSERT_TRUE(d.press(kArch));
  EXPECT_TRUE(wait_until([&] { return arch(d) == "off"; }, 20s)) << d.text();
  EXPECT_TRUE(wait_until([] { return !has_kestrun0(); }, 10s));
  EXPECT_EQ(seen_from(), "ip=203.0.113.2\n");

  // The tray's Disconnect: Home shows off and stays off.
  ASSERT_TRUE(connect_by_arch(d));
  const TrayMenu tray = find_tray_menu(*desktop_);
  ASSERT_TRUE(wait_until([&] { return tray.enabled("Disconnect"); }, 10s)) << tray.layout();
  d.run(
      "window.__states = []; window.kestrunShell.listen('tunnel-state', s => "
      "window.__states.push(s));");
  tray.click(tray.id_of("Disconnect"));
  EXPECT_TRUE(wait_until([&] { return arch(d) == "off"; }, 20s)) << d.text();
  std::this_thread::sleep_for(5s);  // longer than the page's retry delay
  EXPECT_EQ(arch(d), "off") << d.text() << "\nstates: " << d.run("return window.__states;");
  EXPECT_FALSE(has_kestrun0());

  // Places, Malaysia while on: the tunnel moves there.
  ASSERT_TRUE(connect_by_arch(d));
  ASSERT_TRUE(d.press(control("Places")));
  ASSERT_TRUE(wait_until([&] { return d.press("//*[@data-place='my-1']"); }, 10s)) << d.text();
  EXPECT_TRUE(wait_until(
      [&] {
        return arch(d) == "on" && d.run(
                                       "return document.querySelector('.k-dest-line')"
                                       "?.getAttribute('aria-label') || '';")
                                          .get<std::string>()
                                          .find("Malaysia") != std::string::npos;
      },
      40s))
      << d.text();
  EXPECT_EQ(config_server(engine_config()), my);
  EXPECT_EQ(seen_from(), "ip=" + my + "\n");

  // The engine dies and keeps dying: Home retries, then shows the failure and its ways on.
  std::atomic<bool> killing{true};
  std::thread killer([&] {
    while (killing) {
      for (pid_t p : engine_pids()) ::kill(p, SIGKILL);
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_TRUE(wait_until([&] { return arch(d) == "busy"; }, 15s)) << d.text();
  const bool failed =
      wait_until([&] { return d.text().find("Cannot connect") != std::string::npos; }, 40s);
  killing = false;
  killer.join();
  ASSERT_TRUE(failed) << "arch " << arch(d) << "; page: " << d.text();
  const std::string retry =
      "//button[starts-with(normalize-space(.), 'Try ') and "
      "contains(., 'Malaysia') and contains(., ' again')]";
  EXPECT_FALSE(d.find(retry).empty()) << d.text();
  for (const char* action : {"Switch destination", "Run diagnostics"})
    EXPECT_FALSE(d.find(control(action)).empty()) << action << " missing: " << d.text();
  ASSERT_TRUE(d.press(retry));
  EXPECT_TRUE(wait_until([&] { return arch(d) == "on"; }, 40s)) << d.text();
  EXPECT_EQ(seen_from(), "ip=" + my + "\n");
}

// A setting pressed while on restarts the tunnel; these wait for the new engine to be up.
bool tunnel_up(Driver& d) {
  return d.invoke("tunnel_state", json::object()) == json({{"ok", "up"}}) && has_kestrun0();
}

TEST_F(EngineChain, SettingsReachTheTunnelTheLoginEntryAndTheTray) {
  Driver& d = *d_;
  const std::string fr = place_address("fr");
  ASSERT_TRUE(connect_by_arch(d));
  json config = engine_config();
  ASSERT_FALSE(tun_inbound(config).is_null()) << config.dump();
  EXPECT_FALSE(tun_inbound(config)["strict_route"].get<bool>());
  EXPECT_TRUE(tun_inbound(config).contains("route_exclude_address"));
  // Allow-LAN is on: the LAN host behind the default route is reached beside the tunnel.
  EXPECT_EQ(Desktop::capture("curl -sS --max-time 10 http://10.77.9.1/ip"), "ip=203.0.113.2\n");

  // A tunnel setting restarts the tunnel, and the restart shows Home until it is on again.
  const auto open_settings = [&] {
    return d.press(control("Account")) &&
           wait_until([&] { return d.press(control("Settings")); }, 10s) &&
           wait_until([&] { return !d.find(control("Kill switch")).empty(); }, 10s);
  };
  ASSERT_TRUE(open_settings()) << d.text();

  // Kill switch on: the engine is started again with strict routing.
  std::vector<pid_t> before = engine_pids();
  ASSERT_TRUE(d.press(control("Kill switch")));
  EXPECT_TRUE(wait_until(
      [&] {
        config = engine_config();
        return tun_inbound(config).value("strict_route", false) && engine_pids() != before &&
               tunnel_up(d) && arch(d) == "on";
      },
      40s))
      << config.dump() << d.text();
  EXPECT_EQ(seen_from(), "ip=" + fr + "\n");
  ASSERT_TRUE(open_settings()) << d.text();
  EXPECT_FALSE(d.find(control("Kill switch, On")).empty()) << d.text();

  // Local network off: no private range is kept out, and the LAN host now sees the place.
  before = engine_pids();
  ASSERT_TRUE(d.press(control("Local network")));
  EXPECT_TRUE(wait_until(
      [&] {
        config = engine_config();
        return !tun_inbound(config).is_null() &&
               !tun_inbound(config).contains("route_exclude_address") && engine_pids() != before &&
               tunnel_up(d) && arch(d) == "on";
      },
      40s))
      << config.dump() << d.text();
  EXPECT_EQ(config.dump().find("ip_is_private"), std::string::npos) << config.dump();
  EXPECT_TRUE(tun_inbound(config).value("strict_route", false)) << "the kill switch was lost";
  EXPECT_EQ(Desktop::capture("curl -sS --max-time 10 http://10.77.9.1/ip"), "ip=" + fr + "\n");
  ASSERT_TRUE(open_settings()) << d.text();
  EXPECT_FALSE(d.find(control("Local network, Off")).empty()) << d.text();

  // Open at login writes the autostart entry, and pressed again removes it.
  const fs::path entry = desktop_->home() / "config" / "autostart" / "kestrun-desktop.desktop";
  EXPECT_FALSE(fs::exists(entry));
  ASSERT_TRUE(d.press(control("Open at login")));
  EXPECT_TRUE(wait_until([&] { return fs::exists(entry); }, 10s));
  EXPECT_NE(read_text(entry).find("--minimized"), std::string::npos) << read_text(entry);
  EXPECT_TRUE(wait_until([&] { return !d.find(control("Open at login, On")).empty(); }, 5s));
  ASSERT_TRUE(d.press(control("Open at login")));
  EXPECT_TRUE(wait_until([&] { return !fs::exists(entry); }, 10s));

  // French: the page's texts and the tray's labels change at once.
  const TrayMenu tray = find_tray_menu(*desktop_);
  ASSERT_GE(tray.id_of("Open Kestrun"), 0) << tray.layout();
  ASSERT_TRUE(d.press(control("Language and about")));
  ASSERT_TRUE(wait_until([&] { return d.press(control("Français")); }, 10s)) << d.text();
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string t = d.text();
        return t.find("Langue et informations") != std::string::npos &&
               t.find("Accueil") != std::string::npos && t.find("Compte") != std::string::npos;
      },
      3s))
      << d.text();
  const std::string shown = d.text();
  for (const char* english : {"Language and about", "Help", "Account"})
    EXPECT_EQ(shown.find(english), std::string::npos) << english << " still shown: " << shown;
  EXPECT_TRUE(wait_until(
      [&] {
        return tray.id_of("Ouvrir Kestrun") >= 0 && tray.id_of("Déconnecter") >= 0 &&
               tray.id_of("Quitter Kestrun") >= 0;
      },
      3s))
      << tray.layout();
}

// Every file under `dir` that holds `text`, as bytes or in UTF-16 (how WebKit keeps localStorage).
std::vector<fs::path> files_holding(const fs::path& dir, const std::string& text) {
  std::string wide;
  for (const char c : text) wide += std::string{c, '\0'};
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string bytes = read_text(it->path());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos)
      found.push_back(it->path());
  }
  return found;
}

// A new user, from the first start to a working tunnel, by presses alone: splash, the welcome
// pages, the key typed, the device limit, the helper's permission refused once, the first
// destination, Home.
TEST(FirstRun, FromTheFirstStartToAWorkingTunnel) {
  if (!std::getenv("KESTRUN_SANDBOX") || !std::getenv("KESTRUN_WORLD_PID"))
    GTEST_SKIP() << "runs inside tests/e2e/sandbox with its world";
  if (!fs::exists(bin_dir() / "kestrun-sing-box")) GTEST_SKIP() << "the real engine is not built";
  const std::string key = "KST-DEMO-FULL-0006";  // its three device slots are taken
  Desktop desktop;
  desktop.start_tray_host();
  desktop.unlock_keyring();
  const fs::path shell = lay_out_app();
  const fs::path log = desktop.home() / "shell.log";
  const auto start = std::chrono::steady_clock::now();
  const auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  Driver d(shell, {}, log);

  ASSERT_TRUE(wait_until([&] { return !d.find(control("Skip")).empty(); }, 20s)) << d.text();
  for (const char* page : {"Next", "Next", "Get started"})
    ASSERT_TRUE(wait_until([&] { return d.press(control(page)); }, 10s)) << page << d.text();
  const std::string field = "//input[@aria-label='Kestrun Key']";
  ASSERT_TRUE(wait_until([&] { return !d.find(field).empty(); }, 10s)) << d.text();
  ASSERT_TRUE(d.type(field, "kstdemofull0006"));
  // Upper-cased as typed; the check puts it in its canonical form.
  EXPECT_EQ(d.run("return document.querySelector('input').value;"), "KSTDEMOFULL0006");
  ASSERT_TRUE(d.press(control("Activate")));

  // The key's three devices: one removed, and the activation goes on.
  const std::string first_device = "(//*[@role='radiogroup']//*[@role='radio'])[1]";
  ASSERT_TRUE(wait_until(
      [&] { return d.text().find("3 of 3\u00a0devices are used") != std::string::npos; }, 15s))
      << d.text();
  ASSERT_TRUE(wait_until([&] { return d.press(first_device); }, 10s)) << d.text();
  ASSERT_TRUE(d.press(control("Remove selected and continue")));

  // The helper's permission: dismissed once, then given.
  ASSERT_TRUE(
      wait_until([&] { return d.text().find("Allow the tunnel") != std::string::npos; }, 15s))
      << d.text();
  const fs::path refuse = "/run/kestrun-sandbox/pkexec-refuse";
  std::ofstream(refuse) << "126\n";
  ASSERT_TRUE(d.press(control("Continue")));
  // The refusal shows as an alert (the page's lead names the password too).
  ASSERT_TRUE(wait_until(
      [&] { return !d.find("//*[@role='alert'][contains(., 'administrator password')]").empty(); },
      15s))
      << d.text();
  fs::remove(refuse);
  ASSERT_TRUE(d.press(control("Continue")));
  ASSERT_TRUE(
      wait_until([&] { return d.text().find("Where to first?") != std::string::npos; }, 30s))
      << d.text();
  // Once refused (the stand-in pkexec says so on the shell's stderr), once installed.
  EXPECT_EQ(read_text("/run/kestrun-sandbox/pkexec.log"),
            "uid=0 /tmp/kestrun-app/kestrun-helper install\n"
            "uid=0 /tmp/kestrun-app/kestrun-helper install\n");
  EXPECT_NE(read_text(log).find("Not authorized"), std::string::npos) << read_text(log);
  ASSERT_TRUE(d.press(control("Connect")));
  ASSERT_TRUE(wait_until([&] { return !arch(d).empty(); }, 15s)) << d.text();
  const auto home_ms = since();

  // The default protocol, WireGuard, as a new user has it.
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string a = arch(d);
        if (!d.find("//*[contains(@class, 'k-first')]//button").empty())
          d.press("//*[contains(@class, 'k-first')]//button");
        else if (a == "off" || a == "error")
          d.press(kArch);
        return a == "on";
      },
      60s))
      << "arch " << arch(d) << "; page: " << d.text();
  const auto connected_ms = since();
  EXPECT_TRUE(has_kestrun0());
  EXPECT_EQ(seen_from(), "ip=" + place_address("fr") + "\n");
  std::cout << "first run: Home after " << home_ms << " ms, connected after " << connected_ms
            << " ms\n";

  // The key is in the shell's secret store and nowhere else the page or the shell writes.
  EXPECT_EQ(d.invoke("secret_get", {{"name", "accessKey"}}), json({{"ok", key}}));
  const std::string storage = d.run("return JSON.stringify({...localStorage});").get<std::string>();
  EXPECT_EQ(storage.find(key), std::string::npos) << storage;
  const std::string shell_log = read_text(log);
  EXPECT_EQ(shell_log.find(key), std::string::npos) << shell_log;
  // The device id is kept in the page's storage too: the search does see what the page stores.
  const json device = d.invoke("secret_get", {{"name", "deviceId"}})["ok"];
  ASSERT_TRUE(device.is_string());
  EXPECT_TRUE(wait_until(
      [&] {
        return !files_holding(desktop.home() / "data" / "fr.tallowmere.desktop" / "webview",
                              device.get<std::string>())
                    .empty();
      },
      10s));
  for (const char* dir : {"data/fr.tallowmere.desktop/webview", "cache"})
    EXPECT_EQ(files_holding(desktop.home() / dir, key), std::vector<fs::path>{}) << dir;
}

}  // namespace
}  // namespace kestrun::e2e
