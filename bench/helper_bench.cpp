// Whole-process figures for kestrun-helper, run inside the sandbox (it needs the real paths):
// status requests per second against a bare C echo server, idle memory, and connect latency.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kHelperSocket = "/var/run/kestrun-helper.sock";
constexpr const char* kEchoSocket = "/run/kestrun-bench-echo.sock";

std::string bin(const std::string& name) {
  const char* dir = std::getenv("KESTRUN_BIN_DIR");
  return std::string(dir ? dir : "build/bin") + "/" + name;
}

pid_t spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& env = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

enum class Outcome { kAnswered, kRefused, kUnanswered };

// One exchange on a fresh connection: the request line out, one answer line back. `outcome`
// tells a connect the server refused from a connection it closed (or left) without an answer.
std::string exchange(const char* path, const std::string& line, Outcome* outcome = nullptr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  std::string answer;
  Outcome result = Outcome::kRefused;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    result = Outcome::kUnanswered;
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      char buf[4096];
      ssize_t n;
      while (answer.find('\n') == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0) {
        answer.append(buf, static_cast<std::size_t>(n));
      }
    }
    if (answer.find('\n') != std::string::npos) result = Outcome::kAnswered;
  }
  ::close(fd);
  if (outcome) *outcome = result;
  return answer;
}

bool wait_answering(const char* path) {
  for (int i = 0; i < 200; ++i) {
    if (!exchange(path, "{\"cmd\":\"hello\"}\n").empty()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

// Requests per second with `clients` threads, each making one connection per request; exchanges
// that got no answer are reported under the server's `name`.
double rate(const char* name, const char* path, int clients, std::chrono::milliseconds duration) {
  std::atomic<long> done{0}, refused{0}, unanswered{0};
  std::atomic<bool> stop_flag{false};
  std::vector<std::thread> threads;
  const auto begin = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      while (!stop_flag) {
        Outcome outcome;
        exchange(path, "{\"cmd\":\"status\"}\n", &outcome);
        if (outcome == Outcome::kAnswered) ++done;
        if (outcome == Outcome::kRefused) ++refused;
        if (outcome == Outcome::kUnanswered) ++unanswered;
      }
    });
  }
  std::this_thread::sleep_for(duration);
  stop_flag = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (refused || unanswered) {
    std::printf(
        "    (%s, %d client(s): %ld of %ld exchanges got no answer: %ld closed unanswered, "
        "%ld refused at connect)\n",
        name, clients, refused + unanswered, done + refused + unanswered, unanswered.load(),
        refused.load());
  }
  return static_cast<double>(done) / seconds;
}

// Opens 16 connections that never send a byte, then asks for status once a second on fresh
// connections (as the shell's poller does) and tells how long it went unanswered.
std::string silent_lock_out(const char* path) {
  std::vector<int> silent;
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    silent.push_back(fd);
  }
  const auto begin = Clock::now();
  int refused = 0;
  std::string result = "still refused after 30 s";
  while (Clock::now() - begin < 30s) {
    Outcome outcome;
    exchange(path, "{\"cmd\":\"status\"}\n", &outcome);
    if (outcome == Outcome::kAnswered) {
      char text[128];
      std::snprintf(text, sizeof text, "answered after %.1f s (%d requests unanswered before)",
                    std::chrono::duration<double>(Clock::now() - begin).count(), refused);
      result = text;
      break;
    }
    ++refused;
    std::this_thread::sleep_for(1s);
  }
  for (int fd : silent) ::close(fd);
  return result;
}

// RSS counts every shared library page the process has touched; PSS shares them out among
// their users, and private memory is what the helper alone costs.
struct Memory {
  long rss_kib = -1, pss_kib = -1, private_kib = -1;
};

Memory memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory m;
  long private_clean = -1, private_dirty = -1;
  std::string key;
  long kib = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (!(fields >> key >> kib)) continue;
    if (key == "Rss:") m.rss_kib = kib;
    if (key == "Pss:") m.pss_kib = kib;
    if (key == "Private_Clean:") private_clean = kib;
    if (key == "Private_Dirty:") private_dirty = kib;
  }
  if (private_clean >= 0 && private_dirty >= 0) m.private_kib = private_clean + private_dirty;
  return m;
}

void print_memory(const char* when, const Memory& m) {
  std::printf("  %-26s RSS %5ld KiB   PSS %5ld KiB   private %5ld KiB\n", when, m.rss_kib,
              m.pss_kib, m.private_kib);
}

const std::string kConnect =
    R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"198.51.100.1","port":8443,)"
    R"("password":"pw","sni":"fr.kestrun.test"},"allow_lan":false,"kill_switch":true}})"
    "\n";

void install_engine_double() {
  fs::create_directories("/opt/kestrun-helper");
  fs::copy_file(bin("kestrun-engine-double"), "/opt/kestrun-helper/sing-box",
                fs::copy_options::overwrite_existing);
  fs::permissions("/opt/kestrun-helper/sing-box", fs::perms(0755));
}

}  // namespace

int main() {
  if (!std::getenv("KESTRUN_SANDBOX")) {
    std::fprintf(stderr,
                 "kestrun-helper-bench: run it inside the sandbox (tools/scripts/bench.sh)\n");
    return 2;
  }
  install_engine_double();
  const char* bench_ms = std::getenv("KESTRUN_BENCH_MS");
  const auto duration = std::chrono::milliseconds(bench_ms ? std::atoi(bench_ms) : 3000);

  const pid_t echo = spawn({bin("kestrun-bench-echo"), kEchoSocket});
  pid_t helper = spawn({bin("kestrun-helper"), "service"});
  if (!wait_answering(kEchoSocket) || !wait_answering(kHelperSocket)) {
    std::fprintf(stderr, "kestrun-helper-bench: a server did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);
  const Memory fresh = memory_of(helper);

  std::printf("status requests per second, one connection per request (%lld ms each):\n",
              static_cast<long long>(duration.count()));
  for (int clients : {1, 16}) {
    const double h = rate("kestrun-helper", kHelperSocket, clients, duration);
    const double e = rate("C echo server", kEchoSocket, clients, duration);
    std::printf("  %2d client(s): kestrun-helper %8.0f/s   C echo server %8.0f/s   ratio %.2f\n",
                clients, h, e, e > 0 ? h / e : 0.0);
  }
  stop(echo);

  std::printf("16 silent clients holding every slot, then one status request a second:\n");
  std::printf("  %s\n", silent_lock_out(kHelperSocket).c_str());

  std::this_thread::sleep_for(1s);
  std::printf("idle memory of kestrun-helper service (from smaps_rollup):\n");
  print_memory("fresh, no session:", fresh);
  print_memory("after the 16-client burst:", memory_of(helper));
  const std::string up = exchange(kHelperSocket, kConnect);
  if (up.find("\"state\":\"up\"") == std::string::npos)
    std::printf("  connect failed: %s", up.c_str());
  std::this_thread::sleep_for(3s);  // a few monitor rounds
  print_memory("session up:", memory_of(helper));
  exchange(kHelperSocket, "{\"cmd\":\"disconnect\"}\n");
  stop(helper);

  std::printf(
      "connect answered, engine control interface opening after 500 ms (minus those 500 ms):\n");
  helper = spawn({bin("kestrun-helper"), "service"}, {{"KESTRUN_DOUBLE_CONTROL_DELAY_MS", "500"}});
  wait_answering(kHelperSocket);
  std::vector<double> extra;
  for (int i = 0; i < 7; ++i) {
    exchange(kHelperSocket, "{\"cmd\":\"disconnect\"}\n");
    const auto begin = Clock::now();
    const std::string answer = exchange(kHelperSocket, kConnect);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (answer.find("\"ok\":true") == std::string::npos) {
      std::printf("  connect failed: %s", answer.c_str());
      continue;
    }
    extra.push_back(ms - 500.0);
  }
  stop(helper);
  std::sort(extra.begin(), extra.end());
  if (!extra.empty()) {
    std::printf("  %zu connects: min %.0f ms, median %.0f ms, max %.0f ms\n", extra.size(),
                extra.front(), extra[extra.size() / 2], extra.back());
  }
  return 0;
}
