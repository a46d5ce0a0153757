#pragma once
// Runs the built double as a real process and talks HTTP to it over loopback.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace engine_double_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous on purpose: the machine is shared, and only a broken double ever waits this long.
constexpr auto kPatience = 20s;

inline fs::path double_path() {
  // Beside this test when run by hand; ctest names the directory.
  const char* dir = std::getenv("KESTRUN_BIN_DIR");
  const fs::path bin =
      dir != nullptr ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
  return bin / "kestrun-engine-double";
}

inline fs::path fixture_path(const std::string& name) {
  return fs::path(KESTRUN_SOURCE_ROOT) / "tools/engine-double/testdata" / (name + ".json");
}

inline Json fixture(const std::string& name) {
  std::ifstream file(fixture_path(name));
  return Json::parse(file);
}

inline std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "engine-double-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A port that was free a moment ago, found the way the helper finds one.
inline std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One run of the double; standard output and error both go to `log`, as the helper arranges.
class Process {
 public:
  Process(const std::vector<std::string>& args, const fs::path& log,
          const std::vector<std::string>& env = {})
      : log_(log) {
    std::vector<std::string> argv_text{double_path().string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "KESTRUN_DOUBLE_", 15) != 0) env_text.emplace_back(*entry);
    }
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> argv = pointers(argv_text);
    std::vector<char*> envp = pointers(env_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    started_ = Clock::now();
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool spawned() const { return pid_ > 0; }
  Clock::time_point started() const { return started_; }
  void signal(int number) const { ::kill(pid_, number); }
  std::string log() const { return slurp(log_); }

  bool running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }

  // The raw wait status, or nullopt if the process is still running after `patience`.
  std::optional<int> wait(Clock::duration patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return status_;
  }

  // Waits until the log holds `needle`; false if the process ended or time ran out first.
  bool wait_for_log(const std::string& needle) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (log().find(needle) != std::string::npos) return true;
      if (!running()) return log().find(needle) != std::string::npos;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
  }

  fs::path log_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::optional<int> status_;
};

inline bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

inline int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct HttpAnswer {
  bool connected = false;
  bool closed_by_peer = false;  // the answer ended with the server closing, not a time-out
  std::string status_line;
  int status = 0;
  std::string head;
  Json body;  // discarded when the body is not JSON
};

// Sends `request` as it stands and reads until the server closes the connection.
inline HttpAnswer http_exchange(std::uint16_t port, const std::string& request) {
  HttpAnswer answer;
  const int fd = connect_to(port);
  if (fd < 0) return answer;
  answer.connected = true;
  const timeval timeout{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) answer.closed_by_peer = true;
    if (got <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  answer.head = raw.substr(0, end);
  answer.status_line = answer.head.substr(0, answer.head.find("\r\n"));
  if (answer.status_line.size() >= 12) answer.status = std::atoi(answer.status_line.c_str() + 9);
  answer.body = Json::parse(raw.substr(end + 4), nullptr, false);
  return answer;
}

inline std::string get(const std::string& path, const std::optional<std::string>& authorization,
                       const std::string& version = "HTTP/1.0") {
  std::string request = "GET " + path + " " + version + "\r\nHost: 127.0.0.1\r\n";
  if (authorization) request += "Authorization: " + *authorization + "\r\n";
  return request + "\r\n";
}

// Waits until the control port accepts a connection; false if the process ended first.
inline bool wait_for_control(Process& process, std::uint16_t port) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline && process.running()) {
    if (const int fd = connect_to(port); fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace engine_double_test
