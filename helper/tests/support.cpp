/*
 * Support for whole-binary tests that run as root inside the sandbox. run starts a program with
 * added environment variables, optionally as another user, and returns its status, standard output
 * and standard error, captured through temporary files. HelperService starts `kestrun-helper
 * service` as a child and polls it with eventually until a Client gets an ok answer to hello.
 * Client speaks newline-ended lines over the helper's Unix socket, and exchange_as does the same
 * from a forked child after become. Further routines find engine processes through /proc and build
 * connect requests from the world's JSON description.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

// The test process's own environment, which environment_with copies so that children inherit it.
extern char** environ;

namespace kestrun::helper::testing {

namespace fs = std::filesystem;

// True only when KESTRUN_SANDBOX is exactly "1" and the effective user is root; a value such as
// "true" or "1 " does not count.
bool in_sandbox() {
  const char* v = std::getenv("KESTRUN_SANDBOX");
  return v && std::string(v) == "1" && ::geteuid() == 0;
}

// Without KESTRUN_BIN_DIR the path is relative, so it depends on the working directory:
// "kestrun-helper" becomes "build/bin/kestrun-helper".
std::string bin_path(const std::string& name) {
  const char* dir = std::getenv("KESTRUN_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/" + name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is flushed and closed before chmod runs. chmod also resets the
// mode of a file that already existed, which opening it would not do.
void write_file(const std::string& path, const std::string& text, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// chmod sets 0755 whatever mode the copied double had.
void install_engine_double() {
  fs::create_directories("/opt/kestrun-helper");
  fs::copy_file(bin_path("kestrun-engine-double"), "/opt/kestrun-helper/sing-box",
                fs::copy_options::overwrite_existing);
  ::chmod("/opt/kestrun-helper/sing-box", 0755);
}

namespace {

// Variables named in `extra` replace inherited ones instead of appearing twice. With PATH=/bin
// inherited and extra {PATH: /x}, only PATH=/x is kept. An entry without '=' is keyed by its whole
// text.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!extra.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// The pointers point into `strings`, so that vector must outlive the result and stay unchanged.
// The trailing null is the terminator execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A normal exit gives its code, and a death by signal gives 128 plus the signal, so SIGTERM (15)
// gives 143. Any other status gives -1.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Groups are cleared and the group id is set while the process is still root, because after
// setresuid it may no longer change them.
void become(uid_t uid) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    ::_exit(120);
  }
}

// Everything is built before fork, so the child only redirects, drops privileges and calls execve.
// execve does not search PATH, so argv[0] must be a path.
Run run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        std::optional<uid_t> uid) {
  char out_tmpl[] = "/tmp/kst-out-XXXXXX";
  char err_tmpl[] = "/tmp/kst-err-XXXXXX";
  const int out_fd = ::mkstemp(out_tmpl);
  const int err_fd = ::mkstemp(err_tmpl);
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = environment_with(env);
  auto arg_ptrs = pointers(args);
  auto env_ptrs = pointers(envs);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (uid) become(*uid);
    ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  // This blocks until the child ends, with no time limit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out_fd);
  ::close(err_fd);
  // The files are read only after the child has ended and the parent's descriptors are closed.
  // They are unlinked afterwards.
  Run r{decode_status(status), read_file(out_tmpl), read_file(err_tmpl)};
  ::unlink(out_tmpl);
  ::unlink(err_tmpl);
  return r;
}

// Standard error goes to a file that is kept until destruction, so err() can still show it after a
// failure. A service that never answers is only an EXPECT failure, and the object is still
// constructed.
HelperService::HelperService(const std::map<std::string, std::string>& env) {
  char err_tmpl[] = "/tmp/kst-helper-err-XXXXXX";
  const int err_fd = ::mkstemp(err_tmpl);
  err_path_ = err_tmpl;
  std::vector<std::string> args{bin_path("kestrun-helper"), "service"};
  std::vector<std::string> envs = environment_with(env);
  auto arg_ptrs = pointers(args);
  auto env_ptrs = pointers(envs);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(err_fd, 2);
    ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  ::close(err_fd);
  const bool up = eventually([] {
    // A 2 s receive time-out keeps one hung attempt from using the 30 s default of the polling
    // budget.
    Client c(2s);
    return c.connected() &&
           c.request("{\"cmd\":\"hello\"}").find("\"ok\":true") != std::string::npos;
  });
  EXPECT_TRUE(up) << "the helper service did not answer: " << err();
}

HelperService::~HelperService() {
  if (pid_ > 0) terminate();
  ::unlink(err_path_.c_str());
}

// Setting pid_ to -1 makes a second call, and the destructor, do nothing.
int HelperService::terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return decode_status(status);
}

int HelperService::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return decode_status(status);
}

std::string HelperService::err() const { return read_file(err_path_); }

// If the connect fails, fd_ stays -1 and connected() is false. The time-out becomes a receive
// time-out, so 2500 ms gives 2 s and 500000 µs, and a silent peer makes read fail.
Client::Client(std::chrono::milliseconds timeout) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/var/run/kestrun-helper.sock");
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

// The loop handles partial sends. MSG_NOSIGNAL turns a closed peer into an error instead of
// SIGPIPE, and any error ends the send silently.
void Client::send(const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Client::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

// Bytes after the first newline stay in buffer_ for the next call. If "a\nb" arrives, the call
// returns "a" and keeps "b". On end of stream, error or time-out, the partial line stays buffered.
std::optional<std::string> Client::line() {
  while (true) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string out = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return out;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Interrupted reads are retried. A time-out or any byte that arrives gives false, and such a byte
// is consumed.
bool Client::closed_without_answer() {
  char c;
  ssize_t n;
  do {
    n = ::read(fd_, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 0 && buffer_.empty();
}

// An answer that never came gives an empty string.
std::string Client::request(const std::string& line_text) {
  send(line_text + "\n");
  return line().value_or("");
}

// The child writes each answer followed by a newline to the pipe, and the parent reads until end
// of stream, which comes when the child exits. If become fails, the child exits with 120 and the
// result is empty.
std::vector<std::string> exchange_as(uid_t uid, const std::vector<std::string>& lines) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    become(uid);
    Client c;
    std::string all;
    for (const auto& l : lines) all += c.request(l) + "\n";
    ::write(fds[1], all.data(), all.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string all;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
    all.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  std::vector<std::string> out;
  std::stringstream s(all);
  std::string l;
  while (std::getline(s, l)) out.push_back(l);
  return out;
}

namespace {

// The process name in /proc/<pid>/stat is in parentheses and may contain spaces or ')', so parsing
// starts after the last ')'. The fields there are the state, then the parent pid. An unreadable
// file gives -1.
pid_t parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

}  // namespace

// Directories whose names are not numeric are skipped. A process that disappears or whose link
// cannot be read only sets ec and is ignored.
std::vector<pid_t> engine_pids() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const auto exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe == "/opt/kestrun-helper/sing-box") found.push_back(std::stoi(name));
  }
  // A child of an engine that shares its program is part of it, not a second engine: in the
  // sanitizer builds the leak checker's tracer is such a process while an engine exits.
  std::vector<pid_t> out;
  for (const pid_t pid : found)
    if (std::find(found.begin(), found.end(), parent_of(pid)) == found.end()) out.push_back(pid);
  return out;
}

// Reading the exe link fails once the process is gone, and then this returns false.
bool engine_running(pid_t pid) {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && exe == "/opt/kestrun-helper/sing-box";
}

// An empty tag checks only that the file exists. Commas around both sides make the match exact:
// "Tags: with_quic,with_wireguard" becomes ",with_quic,with_wireguard," and matches
// "with_wireguard" but not "with". The 7 is the length of "\nTags: ".
bool real_engine_has(const std::string& tag) {
  const std::string engine = bin_path("kestrun-sing-box");
  if (!fs::exists(engine)) return false;
  if (tag.empty()) return true;
  const auto r = run({engine, "version"});
  const auto at = r.out.find("\nTags: ");
  if (r.status != 0 || at == std::string::npos) return false;
  std::string tags = r.out.substr(at + 7);
  tags = "," + tags.substr(0, tags.find('\n')) + ",";
  return tags.find("," + tag + ",") != std::string::npos;
}

void install_real_engine() {
  fs::create_directories("/opt/kestrun-helper");
  fs::copy_file(bin_path("kestrun-sing-box"), "/opt/kestrun-helper/sing-box",
                fs::copy_options::overwrite_existing);
  ::chmod("/opt/kestrun-helper/sing-box", 0755);
}

// The build directory is two levels above the helper binary, so build/bin/kestrun-helper gives
// build. The sandbox's output is printed only when it fails.
int serve_wireguard_from_upstream(const std::string& place_code) {
  const char* source = std::getenv("KESTRUN_SOURCE_DIR");
  const fs::path build = fs::path(bin_path("kestrun-helper")).parent_path().parent_path();
  const Run r = run(
      {std::string(source ? source : ".") + "/tests/e2e/sandbox/sandbox", "wg-interop", place_code},
      {{"KESTRUN_BUILD_DIR", build.string()}});
  if (r.status != 0) std::fprintf(stderr, "%s%s", r.out.c_str(), r.err.c_str());
  return r.status;
}

// nsenter enters the world process's network namespace. A missing variable, or output that is not
// the expected JSON array, gives -1.
long long world_interop_rx_bytes() {
  const char* world = std::getenv("KESTRUN_WORLD_PID");
  if (!world) return -1;
  const Run r = run({"/usr/bin/nsenter", "-t", world, "-n", "--", "ip", "-s", "-j", "link", "show",
                     "wg-interop"});
  try {
    return nlohmann::json::parse(r.out).at(0).at("stats64").at("rx").at("bytes").get<long long>();
  } catch (...) {
    return -1;
  }
}

// Polls every 50 ms. One last check after the deadline means a zero limit still evaluates the
// predicate once.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

std::string hysteria2_connect() {
  return R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"198.51.100.1","port":8443,)"
         R"("password":"pw","sni":"fr.kestrun.test"},"allow_lan":false,"kill_switch":true}})";
}

// Only the first WireGuard peer, the first user of each server and the first short id are used.
std::vector<std::pair<std::string, std::string>> world_connects(std::size_t place_index) {
  using json = nlohmann::json;
  const json world = json::parse(read_file("/run/kestrun-sandbox/world/world.json"));
  const json& place = world["places"][place_index];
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

// Text that is not JSON, or that has no string at status.state, gives an empty string.
std::string status_state(const std::string& answer) {
  try {
    return nlohmann::json::parse(answer)["status"]["state"].get<std::string>();
  } catch (...) {
    return "";
  }
}

}  // namespace kestrun::helper::testing
