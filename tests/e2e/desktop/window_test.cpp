// The real shell in a real window (Xvfb), driven through WebKitWebDriver, inside the sandbox.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "harness.h"

namespace kestrun::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Every Window test and WindowSize start this binary; RealChain starts a copy of it in its own
// directory instead.
fs::path shell() { return bin_dir() / "kestrun-desktop"; }

// If the file does not exist yet, nothing is read and the result is an empty string, so the
// polling loops below can call this before the shell has written anything.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Outside the sandbox every test is skipped before anything is created; inside it, each test gets
// a fresh Desktop and FakeHelper, created in that order.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KESTRUN_SANDBOX") == nullptr) GTEST_SKIP() << "runs inside tests/e2e/sandbox";
    desktop_ = std::make_unique<Desktop>();
    helper_ = std::make_unique<FakeHelper>();
  }
  // Members are destroyed in reverse order, so the helper goes away before the desktop does.
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<FakeHelper> helper_;
};

// A valid tunnel request; bad_port and RealChain copy it and change only engine fields.
const json kTunnel = json::parse(
    R"({"engine":{"engine":"hysteria2","server":"fr.kestrun.test","port":443,"password":"pw","sni":"fr.kestrun.test"},"allow_lan":false,"kill_switch":true})");

// The kernel's host name, which the device_name command must return unchanged; u is zero-filled,
// so a failed uname gives an empty name.
std::string node_name() {
  utsname u{};
  ::uname(&u);
  return u.nodename;
}

// All cases share one shell and run in list order, so the order is part of the test: secret_get
// sees "dev-1" only after secret_set, and null after secret_remove; is_enabled reads true after
// enable and false after disable.
TEST_F(Window, EveryCommandAnswersThroughTheBridge) {
  Driver d(shell());
  struct Case {
    std::string command;
    json args;
    json expect;  // {"ok":value}, {"error":text}, or {"error":null} for any error text
  };
  json bad_port = kTunnel;
  bad_port["engine"]["port"] = 70000;
  // The second ping passes the port as the text "443" and must fail; "a/b" is refused as a secret
  // name and a plain http URL is refused by open_url, each with the exact error text given.
  const std::vector<Case> cases = {
      {"tunnel_state", json::object(), {{"ok", "down"}}},
      {"tunnel_stats",
       json::object(),
       {{"ok",
         {{"rxBytes", 0},
          {"txBytes", 0},
          {"handshakeAgeSec", nullptr},
          {"connectedAt", nullptr}}}}},
      {"tunnel_connect", {{"tunnel", kTunnel}}, {{"ok", nullptr}}},
      {"tunnel_connect", {{"tunnel", bad_port}}, {{"error", nullptr}}},
      {"tunnel_disconnect", json::object(), {{"ok", nullptr}}},
      {"ping", {{"host", "1.1.1.1"}, {"port", 443}, {"timeoutMs", 100}}, {{"ok", nullptr}}},
      {"ping",
       {{"host", "fr.kestrun.test"}, {"port", "443"}, {"timeoutMs", 100}},
       {{"error", nullptr}}},
      {"device_name", json::object(), {{"ok", node_name()}}},
      {"secret_set", {{"name", "deviceId"}, {"value", "dev-1"}}, {{"ok", nullptr}}},
      {"secret_get", {{"name", "deviceId"}}, {{"ok", "dev-1"}}},
      {"secret_remove", {{"name", "deviceId"}}, {{"ok", nullptr}}},
      {"secret_get", {{"name", "deviceId"}}, {{"ok", nullptr}}},
      {"secret_get", {{"name", "a/b"}}, {{"error", "name"}}},
      {"open_url", {{"url", "http://www.kestrun.test/"}}, {{"error", "url"}}},
      {"set_tray_labels",
       {{"open", "Ouvrir"}, {"disconnect", "Déconnecter"}, {"quit", "Quitter"}},
       {{"ok", nullptr}}},
      {"set_tray_labels", {{"open", "Ouvrir"}}, {{"error", nullptr}}},
      {"plugin:autostart|enable", json::object(), {{"ok", nullptr}}},
      {"plugin:autostart|is_enabled", json::object(), {{"ok", true}}},
      {"plugin:autostart|disable", json::object(), {{"ok", nullptr}}},
      {"plugin:autostart|is_enabled", json::object(), {{"ok", false}}},
      {"tunnel_launch", json::object(), {{"error", nullptr}}},
  };
  for (const auto& c : cases) {
    const json got = d.invoke(c.command, c.args);
    // {"error":null} accepts any non-empty error text; every other expectation, including
    // {"error":"name"}, must match the reply exactly.
    if (c.expect.contains("error") && c.expect["error"].is_null()) {
      ASSERT_TRUE(got.contains("error"))
          << c.command << " " << c.args.dump() << " -> " << got.dump();
      EXPECT_TRUE(got["error"].is_string() && !got["error"].get<std::string>().empty())
          << got.dump();
    } else {
      EXPECT_EQ(got, c.expect) << c.command << " " << c.args.dump();
    }
  }
  // Exactly one connect: the valid kTunnel request, not the bad_port one.
  EXPECT_EQ(helper_->count("connect"), 1) << "the refused tunnel must not reach the helper";
  EXPECT_GE(helper_->count("disconnect"), 1);
}

// Enabling autostart must write a desktop entry under the sandbox home whose Exec line starts the
// shell hidden.
TEST_F(Window, AutostartEntryStartsMinimized) {
  Driver d(shell());
  ASSERT_EQ(d.invoke("plugin:autostart|enable", json::object()), json({{"ok", nullptr}}));
  const std::string entry =
      read_file(desktop_->home() / "config" / "autostart" / "kestrun-desktop.desktop");
  // canonical() resolves links, so the entry must name the real file, quoted, followed by
  // --minimized and a line end.
  EXPECT_NE(entry.find("Exec=\"" + fs::canonical(shell()).string() + "\" --minimized\n"),
            std::string::npos)
      << entry;
}

// With the session bus pointed at a path that does not exist, no secret store can be reached, so
// the secret must land in a file under the app's data directory.
TEST_F(Window, SecretsFallBackToPrivateFilesWithoutAService) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);  // for the shell only
  Driver d(shell());
  ASSERT_EQ(d.invoke("secret_set", {{"name", "accessKey"}, {"value", "KST-AAAA-BBBB-CCCC"}}),
            json({{"ok", nullptr}}));
  const fs::path file =
      desktop_->home() / "data" / "fr.tallowmere.desktop" / "secrets" / "accessKey";
  EXPECT_EQ(read_file(file), "KST-AAAA-BBBB-CCCC");
  // Compared for equality, so any group or other bit (anything but 0600) fails.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(d.invoke("secret_get", {{"name", "accessKey"}}), json({{"ok", "KST-AAAA-BBBB-CCCC"}}));
}

// On this bus the Secret Service is started on demand with a locked keyring whose unlock prompt
// nobody answers: the store gives up after its time-out and the file takes the secret.
TEST_F(Window, ALockedKeyringFallsBackToTheFileAfterItsTimeOut) {
  // The timing brackets the store's give-up: under 4 s means it did not wait for the locked
  // keyring, and 60 s caps a hang.
  Driver d(shell());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(d.invoke("secret_set", {{"name", "deviceId"}, {"value", "dev-locked"}}),
            json({{"ok", nullptr}}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 4s) << "the store did not wait for the keyring";
  EXPECT_LT(took, 60s);
  const fs::path file =
      desktop_->home() / "data" / "fr.tallowmere.desktop" / "secrets" / "deviceId";
  EXPECT_EQ(read_file(file), "dev-locked");
}

// Events are recorded in the page; the helper's state changes twice, with pauses between them, to
// show that unchanged states send nothing.
TEST_F(Window, TunnelStateEventsArriveOnChangesOnly) {
  Driver d(shell());
  d.run(
      "window.__events = []; window.kestrunShell.listen('tunnel-state', s => "
      "window.__events.push(s));");
  helper_->set_state("connecting");
  ASSERT_TRUE(wait_until(
      [&] { return d.run("return window.__events.includes('connecting');") == true; }, 10s));
  std::this_thread::sleep_for(2500ms);  // two more poller cycles on an unchanged state
  helper_->set_state("up");
  ASSERT_TRUE(
      wait_until([&] { return d.run("return window.__events.includes('up');") == true; }, 10s));
  std::this_thread::sleep_for(2500ms);
  // Read only after the second pause, so any duplicate "up" sent by later poller cycles would be
  // in the list.
  json events = d.run("return window.__events;");
  // The first state is emitted at start-up, normally before the page listens; a slow machine may
  // let the page catch it.
  if (!events.empty() && events.front() == "down") events.erase(events.begin());
  // Exactly one event per change; a repeated "connecting" or "up" would fail here.
  EXPECT_EQ(events, json({"connecting", "up"}));
  // With the helper reporting "up", the stats come back exactly as the helper gives them, with
  // numbers in place of the nulls seen in the first test's down state.
  EXPECT_EQ(d.invoke("tunnel_stats", json::object()), json({{"ok",
                                                             {{"rxBytes", 10},
                                                              {"txBytes", 20},
                                                              {"handshakeAgeSec", 1},
                                                              {"connectedAt", 1700000000000}}}}));
}

// run_async passes a completion callback as the script's last argument; the script answers after
// 300 ms, so the inline script has had time to run and the violation event time to fire.
TEST_F(Window, ContentSecurityPolicyBlocksInlineScriptAndNavigationStaysHome) {
  Driver d(shell());
  const json got = d.run_async(R"JS(
    const done = arguments[arguments.length - 1];
    let violated = false;
    document.addEventListener('securitypolicyviolation', () => { violated = true; });
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);
    setTimeout(() => done({ ran: window.__inlineRan === true, violated }), 300);
  )JS");
  // Blocked (did not run) and reported as a policy violation, both.
  EXPECT_EQ(got, json({{"ran", false}, {"violated", true}}));
  const json start = d.run("return window.location.href;");
  EXPECT_EQ(start, "kestrun://app/index.html");
  // An attempt to leave the app's own origin; after a second the page must still be at its start
  // address, with the bridge still in place.
  d.run("window.location.href = 'https://www.kestrun.test/';");
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(d.run("return window.location.href;"), start);
  EXPECT_EQ(d.run("return typeof window.kestrunShell.invoke;"), "function");
}

TEST_F(Window, WindowOpenHandsOnlyHttpsAndMailtoToTheOpener) {
  // A desktop handler for https and mailto that records what it was given.
  const fs::path log = desktop_->home() / "opened.log";
  const fs::path opener = desktop_->home() / "opener.sh";
  // The handler script appends its first argument to the log as one line.
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> " << log.string() << "\n";
  // owner_all is 0700, so the script can be executed.
  fs::permissions(opener, fs::perms::owner_all);
  fs::create_directories(desktop_->home() / "data" / "applications");
  // %u hands the URL to the script; the entry claims the https and mailto schemes.
  std::ofstream(desktop_->home() / "data" / "applications" / "kestrun-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << opener.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n";
  // mimeapps.list makes the recording handler the default for both schemes.
  std::ofstream(desktop_->home() / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=kestrun-test-opener.desktop\n"
         "x-scheme-handler/mailto=kestrun-test-opener.desktop\n";

  Driver d(shell());
  // Six URLs, of which only the mailto and the https one should reach the opener; window.open must
  // return null for all six, so no new window opens.
  const json returned = d.run(R"JS(
    return ['javascript:alert(1)', '/relative', 'http://www.kestrun.test/', 'ftp://x/',
            'mailto:support@kestrun.test', 'https://www.kestrun.test/compte'].map(u => window.open(u));
  )JS");
  EXPECT_EQ(returned, json({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
  const auto lines_in_log = [&] {
    const std::string text = read_file(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  // Wait for the two expected lines, then one more second so that any URL handed over wrongly has
  // time to show up too.
  ASSERT_TRUE(wait_until([&] { return lines_in_log() >= 2; }, 15s)) << read_file(log);
  std::this_thread::sleep_for(1000ms);
  std::istringstream lines(read_file(log));
  // A set, so the two allowed URLs may arrive in either order.
  std::set<std::string> opened;
  for (std::string l; std::getline(lines, l);) opened.insert(l);
  EXPECT_EQ(opened, (std::set<std::string>{"mailto:support@kestrun.test",
                                           "https://www.kestrun.test/compte"}));
}

// --- single instance, tray -------------------------------------------------------------------

// The main window's X id and its size as "430x820", or nothing.
std::optional<std::pair<std::string, std::string>> main_window() {
  // Matches the first xwininfo tree line titled "Kestrun" with class fr.tallowmere.desktop and
  // width 430, capturing the hex id and the "WxH" size.
  const std::string tree = Desktop::capture("xwininfo -root -tree 2>/dev/null");
  std::smatch m;
  const std::regex line(
      R"((0x[0-9a-f]+) "Kestrun": \("fr.tallowmere.desktop" "fr.tallowmere.desktop"\)\s+(430x\d+))");
  if (!std::regex_search(tree, m, line)) return std::nullopt;
  return std::make_pair(m[1].str(), m[2].str());
}

std::string main_window_map_state() {
  const auto w = main_window();
  if (!w) return "absent";
  const std::string info = Desktop::capture("xwininfo -id " + w->first + " 2>/dev/null");
  const auto at = info.find("Map State: ");
  // 11 is the length of "Map State: "; "Map State: IsViewable\n" gives "IsViewable".
  return at == std::string::npos ? "unknown" : info.substr(at + 11, info.find('\n', at) - at - 11);
}

// Counts processes whose executable is named kestrun-desktop; the error_code overload lets
// non-process entries and unreadable links give an empty path instead of throwing.
int shell_processes() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec).filename() == "kestrun-desktop") ++n;
  }
  return n;
}

// The bus reply text contains "true" only when some process owns the name.
bool bus_name_owned(const std::string& name) {
  return Desktop::capture(
             "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
             "org.freedesktop.DBus.NameHasOwner " +
             name + " 2>/dev/null")
             .find("true") != std::string::npos;
}

// The first instance owns the bus name once it is ready; a second launch must exit with 0 and
// raise the hidden first window, leaving one process and the tunnel untouched.
TEST_F(Window, ASecondLaunchBringsTheFirstWindowForward) {
  Child first({shell().string(), "--minimized"});
  ASSERT_TRUE(wait_until([] { return bus_name_owned("fr.tallowmere.desktop"); }, 30s));
  std::this_thread::sleep_for(1000ms);
  EXPECT_NE(main_window_map_state(), "IsViewable") << "--minimized showed the window";

  Child second({shell().string(), "--minimized"});
  EXPECT_EQ(second.wait(30s), 0);
  EXPECT_TRUE(wait_until([] { return main_window_map_state() == "IsViewable"; }, 10s))
      << main_window_map_state();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(shell_processes(), 1);
  EXPECT_EQ(main_window()->second, "430x820");
  EXPECT_EQ(helper_->count("disconnect"), 0) << "the second launch's exit touched the tunnel";
}

// Each screen is "WxHxDepth": a 768-pixel-high monitor must give a 430x648 window and a 600-pixel
// one 430x560, while the other tests expect 430x820.
TEST(WindowSize, FollowsTheMonitorHeight) {
  if (std::getenv("KESTRUN_SANDBOX") == nullptr) GTEST_SKIP() << "runs inside tests/e2e/sandbox";
  for (const auto& [screen, size] :
       {std::pair{"1366x768x24", "430x648"}, std::pair{"1024x600x24", "430x560"}}) {
    // A fresh Desktop per screen; the shell process is ended before it, at the end of each loop
    // pass.
    Desktop desktop(screen);
    Child shell_process({shell().string()});
    EXPECT_TRUE(wait_until([] { return main_window_map_state() == "IsViewable"; }, 30s)) << screen;
    ASSERT_TRUE(main_window()) << screen;
    EXPECT_EQ(main_window()->second, size) << screen;
  }
}

// With a tray host, closing must only hide the window (unmapped), keep the process alive and send
// no disconnect; the tray's Open item then shows it again.
TEST_F(Window, CloseHidesWithATrayHostAndOpenBringsItBack) {
  desktop_->start_tray_host();
  Child shell_process({shell().string()});
  ASSERT_TRUE(wait_until([] { return main_window_map_state() == "IsViewable"; }, 30s));
  // The X id from xwininfo is hex text such as "0x1a00003", hence base 16.
  desktop_->close_window(std::stoul(main_window()->first, nullptr, 16));
  EXPECT_TRUE(wait_until([] { return main_window_map_state() == "IsUnMapped"; }, 10s))
      << main_window_map_state();
  EXPECT_TRUE(shell_process.running());
  EXPECT_EQ(helper_->count("disconnect"), 0) << "closing the window touched the tunnel";

  const TrayMenu tray = find_tray_menu(*desktop_);
  ASSERT_TRUE(wait_until([&] { return tray.id_of("Open Kestrun") >= 0; }, 10s)) << tray.layout();
  tray.click(tray.id_of("Open Kestrun"));
  EXPECT_TRUE(wait_until([] { return main_window_map_state() == "IsViewable"; }, 10s));
}

// Started with --minimized and a tray host, the tray menu appears while the window stays unshown
// until Open is clicked, and then it has the full 430x820 size.
TEST_F(Window, MinimizedStartShowsOnlyTheTrayUntilOpen) {
  desktop_->start_tray_host();
  Child shell_process({shell().string(), "--minimized"});
  const TrayMenu tray = find_tray_menu(*desktop_);
  ASSERT_TRUE(wait_until([&] { return tray.id_of("Open Kestrun") >= 0; }, 30s)) << tray.layout();
  EXPECT_NE(main_window_map_state(), "IsViewable");
  tray.click(tray.id_of("Open Kestrun"));
  ASSERT_TRUE(wait_until([] { return main_window_map_state() == "IsViewable"; }, 10s));
  EXPECT_EQ(main_window()->second, "430x820");
}

// Without a tray host, closing must not unmap the window, so it can still be found; the process
// keeps running.
TEST_F(Window, CloseWithoutATrayHostKeepsTheWindowFindable) {
  Child shell_process({shell().string()});
  ASSERT_TRUE(wait_until([] { return main_window_map_state() == "IsViewable"; }, 30s));
  desktop_->close_window(std::stoul(main_window()->first, nullptr, 16));
  std::this_thread::sleep_for(1500ms);
  // Minimised (there is no window manager here to carry it out), never hidden.
  EXPECT_NE(main_window_map_state(), "IsUnMapped");
  EXPECT_TRUE(shell_process.running());
}

// The tray menu starts with Disconnect disabled while the tunnel is down and enables it when the
// helper reports "up". Labels set from the page replace the defaults, cut to 60 characters.
// Clicking Disconnect sends one request per click, and Quit ends the shell after sending a
// disconnect.
TEST_F(Window, TrayMenuFollowsTheTunnelAndItsItemsAct) {
  desktop_->start_tray_host();
  Driver d(shell());
  const TrayMenu tray = find_tray_menu(*desktop_);
  ASSERT_FALSE(tray.menu_path.empty()) << desktop_->tray_log();
  ASSERT_TRUE(wait_until([&] { return tray.id_of("Disconnect") >= 0; }, 10s)) << tray.layout();
  EXPECT_GE(tray.id_of("Open Kestrun"), 0);
  EXPECT_GE(tray.id_of("Quit Kestrun"), 0);
  EXPECT_FALSE(tray.enabled("Disconnect")) << tray.layout();
  EXPECT_NE(tray.property("Id").find("<'main'>"), std::string::npos) << tray.property("Id");
  EXPECT_NE(tray.property("Title").find("<'Kestrun'>"), std::string::npos)
      << tray.property("Title");

  helper_->set_state("up");
  EXPECT_TRUE(wait_until([&] { return tray.enabled("Disconnect"); }, 10s)) << tray.layout();

  // 61 characters; the tray must show the first 60 and not the full text.
  const std::string long_label(61, 'q');
  ASSERT_EQ(d.invoke("set_tray_labels",
                     {{"open", "Ouvrir"}, {"disconnect", "Déconnecter"}, {"quit", long_label}}),
            json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_until([&] { return tray.id_of("Ouvrir") >= 0; }, 10s)) << tray.layout();
  EXPECT_GE(tray.id_of(std::string(60, 'q')), 0) << tray.layout();
  EXPECT_EQ(tray.id_of(long_label), -1);

  const int before = helper_->count("disconnect");
  tray.click(tray.id_of("Déconnecter"));
  tray.click(tray.id_of("Déconnecter"));  // twice quickly: two requests
  EXPECT_TRUE(wait_until([&] { return helper_->count("disconnect") == before + 2; }, 10s))
      << helper_->count("disconnect") - before;
  EXPECT_TRUE(wait_until([&] { return !tray.enabled("Déconnecter"); }, 10s))
      << "the poller saw the tunnel go down";

  // Taken before quitting so the exit can be seen as /proc/<pid>/exe vanishing.
  const pid_t pid = d.shell_pid();
  ASSERT_GT(pid, 0);
  const int before_quit = helper_->count("disconnect");
  tray.click(tray.id_of(std::string(60, 'q')));
  EXPECT_TRUE(
      wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe"); }, 20s));
  EXPECT_GT(helper_->count("disconnect"), before_quit) << "quitting sends the helper a disconnect";
}

// The default helper is destroyed before the hung one is created on the same socket path; quitting
// must hide the window at once even though the exit disconnect blocks.
TEST_F(Window, QuitWithAHungHelperTakesTheWindowAwayAtOnce) {
  helper_.reset();
  helper_ = std::make_unique<FakeHelper>("/var/run/kestrun-helper.sock", FakeHelper::Mode::kHung);
  desktop_->start_tray_host();
  Child shell_process({shell().string()});
  ASSERT_TRUE(wait_until([] { return main_window_map_state() == "IsViewable"; }, 30s));
  const TrayMenu tray = find_tray_menu(*desktop_);
  ASSERT_TRUE(wait_until([&] { return tray.id_of("Quit Kestrun") >= 0; }, 10s)) << tray.layout();
  const int before = helper_->count("disconnect");
  tray.click(tray.id_of("Quit Kestrun"));
  // The exit disconnect waits for the helper's time-out; the window is gone meanwhile.
  ASSERT_TRUE(wait_until([&] { return helper_->count("disconnect") > before; }, 10s));
  EXPECT_TRUE(shell_process.running());
  EXPECT_NE(main_window_map_state(), "IsViewable");
  // Any exit status passes; the point is that the shell ends within 30 s.
  EXPECT_GE(shell_process.wait(30s), 0) << "the shell ends once the helper's time-out has passed";
}

// The whole chain: the shell installs the real helper through pkexec, connects through it (the
// engine double stands in for the engine), and the tray's Disconnect takes the tunnel down.
TEST(RealChain, ConnectThenTrayDisconnect) {
  if (std::getenv("KESTRUN_SANDBOX") == nullptr) GTEST_SKIP() << "runs inside tests/e2e/sandbox";
  const fs::path bin = bin_dir();
  // Skips unless both the real helper and the engine double were built.
  if (!fs::exists(bin / "kestrun-helper") || !fs::exists(bin / "kestrun-engine-double")) {
    GTEST_SKIP() << "needs build/bin/kestrun-helper and kestrun-engine-double";
  }
  Desktop desktop;
  desktop.start_tray_host();
  // The three binaries are put side by side in one directory, with the engine double under the
  // name kestrun-sing-box.
  const fs::path app = "/tmp/kestrun-app";
  fs::create_directories(app);
  fs::copy_file(bin / "kestrun-desktop", app / "kestrun-desktop",
                fs::copy_options::overwrite_existing);
  fs::copy_file(bin / "kestrun-helper", app / "kestrun-helper",
                fs::copy_options::overwrite_existing);
  fs::copy_file(bin / "kestrun-engine-double", app / "kestrun-sing-box",
                fs::copy_options::overwrite_existing);

  Driver d(app / "kestrun-desktop");
  d.run(
      "window.__events = []; window.kestrunShell.listen('tunnel-state', s => "
      "window.__events.push(s));");
  // tunnel_prepare goes through pkexec to install the helper, and must answer true.
  ASSERT_EQ(d.invoke("tunnel_prepare", json::object()), json({{"ok", true}}));
  json tunnel = kTunnel;
  tunnel["engine"]["server"] = "198.51.100.1";
  tunnel["engine"]["port"] = 8443;
  ASSERT_EQ(d.invoke("tunnel_connect", {{"tunnel", tunnel}}), json({{"ok", nullptr}}));
  ASSERT_TRUE(
      wait_until([&] { return d.run("return window.__events.includes('up');") == true; }, 15s))
      << d.run("return window.__events;").dump();
  EXPECT_EQ(d.invoke("tunnel_state", json::object()), json({{"ok", "up"}}));

  const TrayMenu tray = find_tray_menu(desktop);
  ASSERT_TRUE(wait_until([&] { return tray.enabled("Disconnect"); }, 10s)) << tray.layout();
  tray.click(tray.id_of("Disconnect"));
  // Waits for the newest event, not any event, to be "down", because the list already holds "up".
  ASSERT_TRUE(wait_until(
      [&] { return d.run("return window.__events[window.__events.length - 1];") == "down"; }, 20s))
      << d.run("return window.__events;").dump();
  EXPECT_EQ(d.invoke("tunnel_state", json::object()), json({{"ok", "down"}}));
  EXPECT_TRUE(wait_until([&] { return !tray.enabled("Disconnect"); }, 10s));
}

}  // namespace
}  // namespace kestrun::e2e
