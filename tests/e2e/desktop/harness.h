#pragma once
// What the window tests run the real shell in: an X server, a private session bus, a stand-in
// tray host, a scripted helper on the helper's socket, and WebKitWebDriver driving the shell.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrun::e2e {

std::filesystem::path bin_dir();
// The shell, the helper and the engine side by side in one folder, as they ship; the shell's path.
std::filesystem::path lay_out_app();
// XPath of the page's control (button, link, tab, switch, radio) named `name`: by its accessible
// name, or that name followed by a comma and its state, or by its text when it has no such name.
std::string control(const std::string& name);
bool wait_until(const std::function<bool()>& ok, std::chrono::milliseconds limit);

// A child process, killed (SIGTERM, then SIGKILL) when destroyed.
class Child {
 public:
  Child() = default;
  // Output goes to the given files (appended) when named; both may be the same file.
  Child(const std::vector<std::string>& argv, const std::string& stdout_file = "",
        const std::string& stderr_file = "");
  ~Child();
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept;
  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the exit status (or -1 after `limit`).
  int wait(std::chrono::milliseconds limit);
  void stop();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Xvfb on a free display and a private dbus-daemon; both exported into this process's environment.
class Desktop {
 public:
  explicit Desktop(const std::string& screen = "1280x1024x24");
  ~Desktop();
  // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
  void close_window(unsigned long window_id) const;
  const std::string& display() const { return display_; }
  const std::filesystem::path& home() const { return home_; }
  // Starts the stand-in tray host; its registrations go to `tray.log` in home().
  void start_tray_host();
  std::string tray_log() const;
  // Starts the session's keyring with its login collection created and unlocked, as a desktop
  // session does at login; without it the shell waits on an unlock prompt nobody answers.
  void unlock_keyring() const;
  // Runs a command line (through /bin/sh) and returns its standard output.
  static std::string capture(const std::string& command);

 private:
  std::filesystem::path home_;
  std::string display_;
  Child xvfb_;
  Child bus_;
  Child tray_;
};

// A helper stand-in on /var/run/kestrun-helper.sock whose state the test sets.
class FakeHelper {
 public:
  // kHung reads each request and never answers (nor closes); kGarbage answers a line that is
  // no answer at all.
  enum class Mode { kAnswer, kHung, kGarbage };
  explicit FakeHelper(std::string path = "/var/run/kestrun-helper.sock", Mode mode = Mode::kAnswer);
  ~FakeHelper();
  void set_state(const std::string& state);
  int count(const std::string& cmd) const;

 private:
  void serve();
  std::string path_;
  Mode mode_;
  std::vector<int> unanswered_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string state_ = "down";
  std::map<std::string, int> counts_;
};

// The tray's menu as a tray host sees it on the session bus (the item registered with the stand-in
// host; its menu is read and pressed over com.canonical.dbusmenu).
struct TrayMenu {
  std::string service, item_path, menu_path;
  // A property of the status notifier item, as gdbus prints it, e.g. "(<'Kestrun'>,)".
  std::string property(const std::string& name) const;
  std::string layout() const;
  // The id of the item whose label is `label`, or -1.
  int id_of(const std::string& label) const;
  bool enabled(const std::string& label) const;
  void click(int id) const;
};
TrayMenu find_tray_menu(const Desktop& desktop);

// A WebDriver session on the shell started with --automation.
class Driver {
 public:
  // `log`, when named, takes what the driver and the shell it starts write to stdout and stderr.
  explicit Driver(const std::filesystem::path& shell,
                  const std::vector<std::string>& extra_args = {},
                  const std::filesystem::path& log = {});
  ~Driver();
  // Runs `body` as an async script: the last argument is the callback; returns its value.
  nlohmann::json run_async(const std::string& body);
  nlohmann::json run(const std::string& body);
  // Calls a command through the bridge; returns {"ok":value} or {"error":text}.
  nlohmann::json invoke(const std::string& command, const nlohmann::json& args);
  pid_t shell_pid() const;
  void navigate(const std::string& url);
  // Resizes the window so its page area is width × height (the shell has no other decoration).
  void set_window_size(int width, int height);
  // Saves what the web view shows as a PNG.
  void screenshot(const std::filesystem::path& png);
  // What the page shows as text, as a reader would see it.
  std::string text();
  // The first element the XPath finds, as WebDriver names it, or "" when there is none.
  std::string find(const std::string& xpath);
  // A pointer press in the middle of the element, as WebDriver's element click makes it; false
  // when the element is absent or the press was refused (hidden, covered, disabled).
  bool press(const std::string& xpath);
  // Keys typed into the element (focused first), as WebDriver's element send keys makes them.
  bool type(const std::string& xpath, const std::string& text);

 private:
  nlohmann::json request(const std::string& method, const std::string& path,
                         const nlohmann::json* body);
  Child driver_;
  int port_ = 0;
  std::string session_;
};

}  // namespace kestrun::e2e
