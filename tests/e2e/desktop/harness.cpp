/*
 * Runs the desktop end-to-end tests' outside world: a private X server and session bus under a
 * temporary home, spawned child processes, a socket that answers the shell's helper requests, tray
 * menu access through gdbus, and WebDriver spoken over raw HTTP to WebKitWebDriver, which launches
 * the shell. Desktop's constructor sets DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME and the XDG paths
 * in this process's environment. Children only inherit them if they are spawned after it, so it is
 * built before any Driver. Child owns one pid and stops it when destroyed or overwritten. Driver
 * holds one session id and opens a new connection for every command, and all waiting goes through
 * wait_until's 50 ms polling.
 */
#include "harness.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

// The process environment handed to posix_spawnp, so children see every variable Desktop sets with
// setenv.
extern char** environ;

namespace kestrun::e2e {

namespace fs = std::filesystem;
using nlohmann::json;

// The fallback is relative, so it resolves against the current working directory.
fs::path bin_dir() {
  const char* dir = std::getenv("KESTRUN_BIN_DIR");
  return dir ? fs::path(dir) : fs::path("build/bin");
}

// Copies the three binaries side by side into one fixed directory, overwriting copies from earlier
// runs, and returns the shell's path there.
fs::path lay_out_app() {
  const fs::path app = "/tmp/kestrun-app";
  fs::create_directories(app);
  for (const char* name : {"kestrun-desktop", "kestrun-helper", "kestrun-sing-box"})
    fs::copy_file(bin_dir() / name, app / name, fs::copy_options::overwrite_existing);
  return app / "kestrun-desktop";
}

// Builds an XPath for a clickable element (button, link, or one of five ARIA roles) matched by
// name. The name can match an exact aria-label, an aria-label that starts with the name and a
// comma (control("Connect") matches "Connect, on"), or, when there is no aria-label, a descendant
// text node equal to the name after whitespace normalisation and outside any aria-hidden subtree.
std::string control(const std::string& name) {
  const std::string n = "'" + name + "'";
  // By text: a text node of the control that a reader reaches (fitted labels keep a hidden copy).
  return "//*[(self::button or self::a or @role='button' or @role='link' or @role='tab' or "
         "@role='switch' or @role='radio') and (normalize-space(@aria-label)=" +
         n + " or starts-with(@aria-label, concat(" + n + ", ',')) or (not(@aria-label) and " +
         ".//text()[normalize-space()=" + n + "][not(ancestor::*[@aria-hidden='true'])]))]";
}

// After the deadline it checks once more, so a condition that turns true during the last sleep
// still counts, and a zero limit still calls ok once.
bool wait_until(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

// --- Child ----------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::string& stdout_file,
             const std::string& stderr_file) {
  // posix_spawnp needs a null-terminated char* array; these pointers borrow argv's strings, which
  // live through the call.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty name leaves the stream inherited from this process. Otherwise the file is opened for
  // append, so two streams or two children can share one log, as Driver does.
  if (!stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  if (!stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  // The p variant searches PATH for args[0], so bare names like Xvfb work. It returns an error
  // number instead of setting errno, hence strerror(e).
  const int e = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Throwing here leaves pid_ at its initial value.
  if (e != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(e));
}

// Stops whatever this object owned before taking over the other's pid. The source is set to -1 so
// its destructor does not signal the same process.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    stop();
    pid_ = o.pid_;
    o.pid_ = -1;
  }
  return *this;
}

Child::~Child() { stop(); }

// Reaps without blocking. Once waitpid reports the child, its status is kept and pid_ becomes -1,
// so later calls return false at once. Any other waitpid result, including an error, counts as
// still running.
bool Child::running() {
  if (pid_ < 0) return false;
  int st = 0;
  const pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    pid_ = -1;
    return false;
  }
  return true;
}

// Returns -1 on timeout, the exit code after a normal exit, or 128 plus the signal number,
// shell-style: a child ended by SIGTERM (15) gives 143.
int Child::wait(std::chrono::milliseconds limit) {
  if (!wait_until([&] { return !running(); }, limit)) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

// Sends SIGTERM and allows 3 s. On timeout pid_ is still set, which the pid_ > 0 check relies on,
// and SIGKILL plus a blocking waitpid reaps the child so no zombie remains.
void Child::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  if (wait(std::chrono::milliseconds(3000)) < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// --- Desktop --------------------------------------------------------------------------------

Desktop::Desktop(const std::string& screen) {
  // Named after this test process's pid so concurrent test binaries get separate homes, and wiped
  // first to drop anything left under the same name.
  home_ = fs::temp_directory_path() / ("kestrun-e2e-" + std::to_string(::getpid()));
  fs::remove_all(home_);
  // run becomes XDG_RUNTIME_DIR, which the XDG base directory spec requires to be mode 0700.
  // WAYLAND_DISPLAY is removed so GTK children use the X display set below.
  for (const char* d : {"data", "config", "cache", "run"}) fs::create_directories(home_ / d);
  ::chmod((home_ / "run").c_str(), 0700);
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::unsetenv("WAYLAND_DISPLAY");

  // The search starts at 90 plus pid mod 400 (pid 12345 starts at 435) and steps past any number
  // whose X socket already exists.
  int n = 90 + ::getpid() % 400;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
  display_ = ":" + std::to_string(n);
  // With -nolisten tcp only the Unix socket is served, and its appearance is what the wait below
  // treats as ready.
  xvfb_ = Child({"Xvfb", display_, "-screen", "0", screen, "-nolisten", "tcp"});
  if (!wait_until([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); },
                  std::chrono::seconds(20))) {
    throw std::runtime_error("Xvfb did not start");
  }
  ::setenv("DISPLAY", display_.c_str(), 1);

  const fs::path bus = home_ / "bus";
  // --nofork keeps dbus-daemon as the direct child that Child can stop. Its address is a socket
  // file in the home, and that file's existence counts as readiness.
  bus_ = Child({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                "--address=unix:path=" + bus.string()});
  if (!wait_until([&] { return fs::exists(bus); }, std::chrono::seconds(20)))
    throw std::runtime_error("no bus");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1);
}

// Stops children in reverse order of start. The error_code overload keeps remove_all from throwing
// inside a destructor.
Desktop::~Desktop() {
  tray_.stop();
  bus_.stop();
  xvfb_.stop();
  std::error_code ec;
  fs::remove_all(home_, ec);
}

// Sends the WM_DELETE_WINDOW client message that a close button produces, over a connection opened
// and closed just for this. Format 32 is needed because the data carries atoms as longs.
void Desktop::close_window(unsigned long window_id) const {
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) throw std::runtime_error("cannot open " + display_);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window_id;
  ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window_id, False, NoEventMask, &ev);
  XFlush(x);
  XCloseDisplay(x);
}

void Desktop::start_tray_host() {
  // Only stdout goes to tray.log, and the host counts as up once the word "ready" appears there
  // within 20 s.
  tray_ = Child({(bin_dir() / "kestrun-fake-sni-watcher").string()}, (home_ / "tray.log").string());
  if (!wait_until([&] { return tray_log().find("ready") != std::string::npos; },
                  std::chrono::seconds(20))) {
    throw std::runtime_error("the stand-in tray host did not start");
  }
}

// Rereads the whole log on each call. A missing file gives an empty string, so pollers just see no
// match yet.
std::string Desktop::tray_log() const {
  std::ifstream in(home_ / "tray.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Goes through a shell so the password can be piped on stdin. Output and exit status are
// discarded.
void Desktop::unlock_keyring() const {
  // An empty password leaves no login collection; any other creates it unlocked.
  capture("printf e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1");
}

// popen runs the command through /bin/sh and returns all of stdout. stderr is only included when
// the command redirects it, as the gdbus calls do with 2>&1. A failed popen returns the same empty
// string as a silent command, and the exit status is dropped.
std::string Desktop::capture(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// --- TrayMenu -------------------------------------------------------------------------------

std::string TrayMenu::property(const std::string& name) const {
  // Returns gdbus's printed form of the variant, or its error text because of 2>&1.
  return Desktop::capture("gdbus call --session -d " + service + " -o " + item_path +
                          " -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem " +
                          name + " 2>&1");
}

std::string TrayMenu::layout() const {
  // Asks for the layout from root id 0 with depth -1, the whole tree. '@as []' gives gdbus a typed
  // empty string array, since a bare [] carries no element type.
  return Desktop::capture("gdbus call --session -d " + service + " -o " + menu_path +
                          " -m com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' 2>&1");
}

int TrayMenu::id_of(const std::string& label) const {
  // [^}]* keeps the match inside one item's property dictionary, so a label cannot pair with
  // another item's id. Returns the first match's id, or -1.
  const std::regex item("\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
  std::smatch m;
  const std::string l = layout();
  return std::regex_search(l, m, item) ? std::stoi(m[1]) : -1;
}

bool TrayMenu::enabled(const std::string& label) const {
  // Captures the matched item's whole dictionary. An item counts as enabled unless it carries
  // 'enabled': <false>; an absent label gives false.
  const std::regex item("\\(\\d+, \\{([^}]*'label': <'" + label + "'>[^}]*)\\}");
  std::smatch m;
  const std::string l = layout();
  return std::regex_search(l, m, item) &&
         m[1].str().find("'enabled': <false>") == std::string::npos;
}

// Sends a "clicked" event with int variant data 0 and timestamp 0.
void TrayMenu::click(int id) const {
  Desktop::capture("gdbus call --session -d " + service + " -o " + menu_path +
                   " -m com.canonical.dbusmenu.Event " + std::to_string(id) +
                   " clicked '<0>' 0 2>&1");
}

// Waits up to 30 s for an "item <service> <path>" line in the tray log and uses the first one. A
// timeout is not fatal: with no matching line an empty TrayMenu comes back.
TrayMenu find_tray_menu(const Desktop& desktop) {
  TrayMenu t;
  const std::regex item(R"(item (\S+) (\S+))");
  wait_until([&] { return desktop.tray_log().find("item ") != std::string::npos; },
             std::chrono::seconds(30));
  std::smatch m;
  const std::string log = desktop.tray_log();
  if (!std::regex_search(log, m, item)) return t;
  t.service = m[1];
  // A second field that does not start with '/' is replaced by the default item path.
  const std::string path = m[2].str()[0] == '/' ? m[2].str() : "/StatusNotifierItem";
  t.item_path = path;
  const std::string menu =
      Desktop::capture("gdbus call --session -d " + t.service + " -o " + path +
                       " -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu");
  std::smatch p;
  // Takes the first object path from gdbus's printed Menu property; menu_path stays empty when
  // none appears.
  if (std::regex_search(menu, p, std::regex(R"(objectpath '([^']+)')"))) t.menu_path = p[1];
  return t;
}

// --- FakeHelper -----------------------------------------------------------------------------

FakeHelper::FakeHelper(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {
  // Any socket file left from before is removed first, because bind fails on an existing path.
  fs::create_directories(fs::path(path_).parent_path());
  ::unlink(path_.c_str());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) {
    throw std::runtime_error("fake helper: cannot listen on " + path_ + ": " +
                             std::strerror(errno));
  }
  ::chmod(path_.c_str(), 0666);
  // The serving thread starts only after the socket listens. The destructor joins it before fd_ is
  // closed, so serve never polls a closed descriptor.
  thread_ = std::thread([this] { serve(); });
}

// Connections held in kHung mode are closed only here, after the thread has ended, so unanswered_
// needs no lock.
FakeHelper::~FakeHelper() {
  stop_ = true;
  thread_.join();
  for (const int c : unanswered_) ::close(c);
  ::close(fd_);
  ::unlink(path_.c_str());
}

// mutex_ guards state_ and counts_, which the serving thread also touches.
void FakeHelper::set_state(const std::string& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

// find is used instead of operator[] so that asking about an unseen command returns 0 without
// inserting it.
int FakeHelper::count(const std::string& cmd) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(cmd);
  return it == counts_.end() ? 0 : it->second;
}

// Serves one connection at a time. It wakes at least every 100 ms to notice stop_, reads one
// newline-terminated request byte by byte, counts its cmd, then answers according to mode_. A
// request that is not a JSON object with a string cmd is counted under the empty string.
void FakeHelper::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string line;
    char ch;
    while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
    const auto req = json::parse(line, nullptr, false);
    std::string cmd = req.is_object() && req.contains("cmd") && req["cmd"].is_string()
                          ? req["cmd"].get<std::string>()
                          : "";
    std::string state;
    {
      std::lock_guard lock(mutex_);
      ++counts_[cmd];
      // "disconnect" sets the state before the reply is built, so that reply already says "down".
      if (cmd == "disconnect") state_ = "down";
      state = state_;
    }
    // The connection stays open and nothing is written, so the client waits until its own timeout
    // or until the destructor closes it.
    if (mode_ == Mode::kHung) {
      unanswered_.push_back(c);
      continue;
    }
    if (mode_ == Mode::kGarbage) {
      static constexpr char kGarbage[] = "HTTP/1.1 400 Bad Request\r\n";
      (void)!::send(c, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
      ::close(c);
      continue;
    }
    // One JSON line in which only state varies. The send results are discarded through (void)!,
    // and MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE.
    const std::string answer =
        R"({"ok":true,"status":{"version":"0.1.0","protocol":1,"state":")" + state +
        R"(","rx_bytes":10,"tx_bytes":20,"handshake_age_sec":1,"connected_at":1700000000000,"error":null,"start_ms":null,"first_answer_ms":null}})"
        "\n";
    (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

// --- Driver ---------------------------------------------------------------------------------

namespace {

// Binding to port 0 makes the kernel pick an unused loopback port. The socket is closed again so
// WebKitWebDriver can take that port.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Used both as the readiness probe in Driver's constructor and once per request; returns -1 when
// nothing accepts.
int connect_local(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Decodes a chunked body: a hex size line, CRLF, that many bytes, then CRLF. It stops at a zero
// size or a missing line end, so "5\r\nhello\r\n0\r\n\r\n" gives "hello".
std::string dechunk(const std::string& body) {
  std::string out;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) break;
    const size_t n = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
    if (n == 0) break;
    out += body.substr(eol + 2, n);
    pos = eol + 2 + n + 2;
  }
  return out;
}

}  // namespace

// One HTTP/1.1 exchange on a fresh connection. Content headers are sent only when there is a body,
// so GET and DELETE send none. WebDriver errors arrive as ordinary JSON with value.error, which
// callers check; only a missing header end or an unparsable body throws.
json Driver::request(const std::string& method, const std::string& path, const json* body) {
  const int fd = connect_local(port_);
  if (fd < 0) throw std::runtime_error("WebDriver is not listening");
  const std::string payload = body ? body->dump() : "";
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (body)
    req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) +
           "\r\n";
  req += "\r\n" + payload;
  (void)!::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string resp;
  char buf[8192];
  ssize_t n;
  // Stops at the announced length too: the driver may keep the connection open after a large
  // answer.
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    resp.append(buf, static_cast<size_t>(n));
    const size_t end = resp.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    std::string lower = resp.substr(0, end);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("content-length:");
    // 15 is the length of "content-length:". stoul skips the space and stops at CR, so with the
    // header end at offset 100 and a length of 50 the loop breaks once 154 bytes are in.
    if (at != std::string::npos && resp.size() >= end + 4 + std::stoul(lower.substr(at + 15)))
      break;
  }
  ::close(fd);
  const size_t head_end = resp.find("\r\n\r\n");
  if (head_end == std::string::npos) throw std::runtime_error("WebDriver: no answer to " + path);
  std::string head = resp.substr(0, head_end);
  std::string content = resp.substr(head_end + 4);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // head was lowercased above, so the match ignores how the server cased the header.
  if (head.find("transfer-encoding: chunked") != std::string::npos) content = dechunk(content);
  auto parsed = json::parse(content, nullptr, false);
  if (parsed.is_discarded())
    throw std::runtime_error("WebDriver: unreadable answer: " + content.substr(0, 200));
  return parsed;
}

// First a port is chosen, then WebKitWebDriver is started with both streams in one log and given
// 20 s to accept connections. Finally a session is opened whose capabilities make it launch the
// shell with --automation plus extra_args.
Driver::Driver(const fs::path& shell, const std::vector<std::string>& extra_args,
               const fs::path& log) {
  port_ = free_port();
  driver_ =
      Child({"WebKitWebDriver", "--port=" + std::to_string(port_)}, log.string(), log.string());
  if (!wait_until(
          [&] {
            const int fd = connect_local(port_);
            if (fd >= 0) ::close(fd);
            return fd >= 0;
          },
          std::chrono::seconds(20))) {
    throw std::runtime_error("WebKitWebDriver did not start");
  }
  json args = json::array({"--automation"});
  for (const auto& a : extra_args) args.push_back(a);
  const json caps = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", shell.string()}, {"args", args}}}}}}}};
  const json answer = request("POST", "/session", &caps);
  if (!answer.contains("value") || !answer["value"].contains("sessionId")) {
    throw std::runtime_error("WebDriver session refused: " + answer.dump());
  }
  session_ = answer["value"]["sessionId"].get<std::string>();
  // The page must have loaded the bridge before tests talk to it.
  wait_until([&] { return run("return typeof window.kestrunShell === 'object';") == true; },
             std::chrono::seconds(20));
}

// The session is deleted in the body, before member destruction stops driver_'s process. Errors
// are swallowed because a destructor must not throw.
Driver::~Driver() {
  if (!session_.empty()) {
    try {
      request("DELETE", "/session/" + session_, nullptr);
    } catch (...) {
    }
  }
}

// body runs as a function body in the page, so a value must be returned explicitly; value holds
// that result or an error object.
json Driver::run(const std::string& body) {
  const json req = {{"script", body}, {"args", json::array()}};
  return request("POST", "/session/" + session_ + "/execute/sync", &req)["value"];
}

// execute/async appends a completion callback as the last argument, and the script must call it.
json Driver::run_async(const std::string& body) {
  const json req = {{"script", body}, {"args", json::array()}};
  return request("POST", "/session/" + session_ + "/execute/async", &req)["value"];
}

// Rejections are turned into {error: message} and undefined results into {ok: null}, so the
// bridge's outcome always returns through value. json dump quotes the command as a JavaScript
// string literal.
json Driver::invoke(const std::string& command, const json& args) {
  return run_async(
      "const done = arguments[arguments.length - 1];\n"
      "window.kestrunShell.invoke(" +
      json(command).dump() + ", " + args.dump() +
      ").then(v => done({ ok: v === undefined ? null : v }),"
      " e => done({ error: String(e && e.message !== undefined ? e.message : e) }));");
}

void Driver::navigate(const std::string& url) {
  const json req = {{"url", url}};
  request("POST", "/session/" + session_ + "/url", &req);
}

void Driver::set_window_size(int width, int height) {
  const json req = {{"width", width}, {"height", height}};
  request("POST", "/session/" + session_ + "/window/rect", &req);
}

namespace {
// Each alphabet character adds 6 bits, and a byte is emitted once 8 are pending. "TWE=" gives T=19
// and W=22, so (19<<6|22)>>4 = 77 'M'; then E=4 yields 97 'a', and '=' is skipped.
std::string base64_decode(const std::string& in) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = -8;
  for (const char c : in) {
    const auto at = kAlphabet.find(c);
    if (at == std::string::npos) continue;  // padding and line breaks
    value = (value << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xff));
      bits -= 8;
    }
  }
  return out;
}
}  // namespace

// Flips the near-invisible outline so each call changes the page, then decodes the base64 PNG from
// value and writes it, creating its folder.
void Driver::screenshot(const fs::path& png) {
  // A snapshot waits for the next frame; a page at rest draws none until something changes.
  run("const s = document.documentElement.style;"
      "s.outline = s.outline ? '' : '1px solid rgba(0, 0, 0, 0.004)'; return true;");
  const json shot = request("GET", "/session/" + session_ + "/screenshot", nullptr)["value"];
  if (!shot.is_string()) throw std::runtime_error("WebDriver: no screenshot: " + shot.dump());
  fs::create_directories(png.parent_path());
  std::ofstream(png, std::ios::binary) << base64_decode(shot.get<std::string>());
}

// innerText gives only rendered text; a missing body or non-string answer yields "".
std::string Driver::text() {
  const json t = run("return document.body ? document.body.innerText : '';");
  return t.is_string() ? t.get<std::string>() : "";
}

// The element reference is the returned object's single value, whose key is the WebDriver element
// identifier. A miss comes back as an object with "error" and gives "".
std::string Driver::find(const std::string& xpath) {
  const json req = {{"using", "xpath"}, {"value", xpath}};
  const json found = request("POST", "/session/" + session_ + "/element", &req)["value"];
  if (!found.is_object() || found.contains("error") || found.empty()) return "";
  return found.begin().value().get<std::string>();
}

// Tries matches in document order. Each gets a click, and if that answers an error, a scroll to
// centre and one more click.
bool Driver::press(const std::string& xpath) {
  const json req = {{"using", "xpath"}, {"value", xpath}};
  const json found = request("POST", "/session/" + session_ + "/elements", &req)["value"];
  if (!found.is_array()) return false;
  const json none = json::object();
  // The first that takes the press: a control's hidden twin (a measuring copy) cannot.
  for (const auto& ref : found) {
    if (!ref.is_object() || ref.empty()) continue;
    const std::string element = ref.begin().value().get<std::string>();
    const auto click = [&] {
      const json answer =
          request("POST", "/session/" + session_ + "/element/" + element + "/click", &none);
      return !(answer.contains("value") && answer["value"].is_object() &&
               answer["value"].contains("error"));
    };
    if (click()) return true;
    // Below the fold of a scrolling pane the driver does not scroll by itself; a user would.
    const json scroll = {{"script", "arguments[0].scrollIntoView({block: 'center'}); return true;"},
                         {"args", json::array({ref})}};
    request("POST", "/session/" + session_ + "/execute/sync", &scroll);
    if (click()) return true;
  }
  return false;
}

// Only the first match receives the keystrokes; false when nothing matches or the driver answers
// an error.
bool Driver::type(const std::string& xpath, const std::string& text) {
  const std::string element = find(xpath);
  if (element.empty()) return false;
  const json req = {{"text", text}};
  const json answer =
      request("POST", "/session/" + session_ + "/element/" + element + "/value", &req);
  return !(answer.contains("value") && answer["value"].is_object() &&
           answer["value"].contains("error"));
}

// Walks numeric /proc entries and returns the first whose executable's file name is
// kestrun-desktop. Entries whose exe link cannot be read are skipped through the error code.
pid_t Driver::shell_pid() const {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (!ec && exe.filename() == "kestrun-desktop") return std::stoi(name);
  }
  return -1;
}

}  // namespace kestrun::e2e
