#pragma once
// Whole-binary tests: the real kestrun-helper on its real paths, inside the sandbox (tests/e2e/
// sandbox), with the engine double installed as the engine.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::helper::testing {

using namespace std::chrono_literals;

bool in_sandbox();
#define KESTRUN_REQUIRE_SANDBOX()                                                                  \
  do {                                                                                             \
    if (!::kestrun::helper::testing::in_sandbox()) GTEST_SKIP() << "runs only inside the sandbox"; \
  } while (0)

std::string bin_path(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text, unsigned mode = 0644);
// Copies the engine double to /opt/kestrun-helper/sing-box (root, 0755).
void install_engine_double();

struct Run {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};
// Runs a program to its end; `uid` runs it as that user; `env` adds variables.
Run run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        std::optional<uid_t> uid = std::nullopt);

// `kestrun-helper service` as a child process, standard error into a file.
class HelperService {
 public:
  explicit HelperService(const std::map<std::string, std::string>& env = {});
  ~HelperService();
  pid_t pid() const { return pid_; }
  // SIGTERM and wait: the exit status.
  int terminate();
  // Waits for the process to end by itself: the exit status.
  int wait();
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::string err_path_;
};

// One connection to the helper socket.
class Client {
 public:
  explicit Client(std::chrono::milliseconds timeout = 30s);
  ~Client();
  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes);
  void shutdown_write();
  // One line without its "\n"; nothing when the helper closed (or the time-out passed).
  std::optional<std::string> line();
  // True when the helper closed the connection without sending anything more.
  bool closed_without_answer();
  std::string request(const std::string& line_text);

 private:
  int fd_ = -1;
  std::string buffer_;
};

// In a forked child: drops to `uid` (and its group of the same number), or exits with 120.
void become(uid_t uid);

// Lines exchanged on one connection made by a process running as `uid`.
std::vector<std::string> exchange_as(uid_t uid, const std::vector<std::string>& lines);

// Process ids whose executable is the installed engine.
std::vector<pid_t> engine_pids();
// The process runs the installed engine (and is not a zombie).
bool engine_running(pid_t pid);

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s);

// True when build/bin/kestrun-sing-box (the real engine) exists; `tag` names a build tag it must
// carry (its `version` lists them), e.g. "with_wireguard".
bool real_engine_has(const std::string& tag = "");
// Copies the real engine to /opt/kestrun-helper/sing-box (root, 0755).
void install_real_engine();
// Moves one place's WireGuard (by its code) in the world to upstream's own daemon: the exit
// status of the sandbox's command for it.
int serve_wireguard_from_upstream(const std::string& place_code);
// Bytes the world's upstream daemon has taken out of its tunnel (its interface's receive count).
long long world_interop_rx_bytes();

std::string hysteria2_connect();  // a valid connect for the dev profile
// `connect` requests for the world's servers at one place (from the parameters the dev service
// generated), by engine name, with allow-LAN off and the kill switch on.
std::vector<std::pair<std::string, std::string>> world_connects(std::size_t place = 0);
std::string status_state(const std::string& answer);

}  // namespace kestrun::helper::testing
