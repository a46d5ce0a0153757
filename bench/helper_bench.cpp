// Whole-process figures for kestrun-helper, run inside the sandbox (it needs the real paths):
// status requests per second against a bare C echo server, abusive clients against a
// well-behaved one, idle memory, and connect latency.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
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
#include <functional>
#include <iterator>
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

// Connects to `path`; -1 when refused. With `receive`, reads time out after it.
int dial(const char* path, std::chrono::milliseconds receive = 0ms) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  if (receive.count() > 0) {
    const timeval tv{static_cast<time_t>(receive.count() / 1000),
                     static_cast<suseconds_t>(receive.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  return fd;
}

// Reads until a line ends, the peer closes or the read times out; what came, a whole answer only
// when it holds a "\n".
std::string read_answer(int fd) {
  std::string answer;
  char buf[4096];
  ssize_t n;
  while (answer.find('\n') == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0) {
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return answer;
}

// One exchange on a fresh connection: the request line out, one answer line back. `outcome`
// tells a connect the server refused from a connection it closed (or left) without an answer.
std::string exchange(const char* path, const std::string& line, Outcome* outcome = nullptr,
                     std::chrono::milliseconds receive = 0ms) {
  const int fd = dial(path, receive);
  std::string answer;
  Outcome result = Outcome::kRefused;
  if (fd >= 0) {
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()))
      answer = read_answer(fd);
    ::close(fd);
    result = answer.find('\n') != std::string::npos ? Outcome::kAnswered : Outcome::kUnanswered;
  }
  if (outcome) *outcome = result;
  return answer;
}

// One poll as the shell's poller makes it (fresh connection, 20 s to answer): the state it reads,
// "down" for any failure, as the shell shows it.
std::string poll_state(const char* path) {
  Outcome outcome;
  const std::string answer = exchange(path, "{\"cmd\":\"status\"}\n", &outcome, 20s);
  const auto at = answer.find("\"state\":\"");
  if (outcome != Outcome::kAnswered || at == std::string::npos) return "down";
  return answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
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

// With a session up, an unprivileged user (uid 65534) opens 16 connections that never send a
// byte; the shell's poller asks once a second. Prints what each poll read.
void idle_lock_out(const char* path) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) idle.push_back(dial(path));
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  const auto begin = Clock::now();
  std::string reads;
  for (int i = 0; i < 10; ++i) {
    const auto at = begin + std::chrono::seconds(i);
    std::this_thread::sleep_until(at);
    char text[64];
    std::snprintf(text, sizeof text, " %.1fs:%s",
                  std::chrono::duration<double>(Clock::now() - begin).count(),
                  poll_state(path).c_str());
    reads += text;
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  std::printf("  poller reads (the 16 idle connections opened at 0 s):%s\n", reads.c_str());
}

// What the helper holds: descriptors, connections (each holds its socket twice, reader and
// writer; one being refused holds it once), and of those the ones it is serving, whose peer is
// still there; a connection whose peer left keeps its descriptors until its thread notices.
struct Census {
  int fds = 0;
  int held = 0;
  int serving = 0;
};

Census census(pid_t pid, int pidfd) {
  Census c;
  std::map<std::string, std::vector<int>> sockets;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    ++c.fds;
    char target[64];
    const ssize_t n = ::readlink(it->path().c_str(), target, sizeof target - 1);
    if (n > 7 && std::strncmp(target, "socket:", 7) == 0) {
      sockets[std::string(target, static_cast<std::size_t>(n))].push_back(
          std::atoi(it->path().filename().c_str()));
    }
  }
  for (const auto& [name, fds] : sockets) {
    if (fds.size() < 2) continue;
    ++c.held;
    const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fds.front(), 0));
    if (copy < 0) continue;
    pollfd p{copy, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 0) ++c.serving;
    ::close(copy);
  }
  return c;
}

// The abusive clients, one kind per scenario; each runs until `stop` (the burst until it is done).
using Abuser = std::function<void(const std::atomic<bool>& stop)>;

void send_all(int fd, const std::string& data) {
  ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
}

Abuser bad_line(std::string line) {
  return [line](const std::atomic<bool>& stop) {
    while (!stop) {
      const int fd = dial(kHelperSocket, 2s);
      if (fd < 0) continue;
      send_all(fd, line);
      read_answer(fd);
      ::close(fd);
    }
  };
}

Abuser slow_writer() {
  return [](const std::atomic<bool>& stop) {
    const std::string line = "{\"cmd\":\"status\"}\n";
    while (!stop) {
      const int fd = dial(kHelperSocket, 2s);
      if (fd < 0) continue;
      for (char c : line) {
        if (stop || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
        for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(100ms);
      }
      ::close(fd);
    }
  };
}

// 10,000 connections as fast as the threads go: half send a status request and leave without
// reading, half close at once.
Abuser burst(std::atomic<int>* left) {
  return [left](const std::atomic<bool>&) {
    while (left->fetch_sub(1) > 0) {
      const int fd = dial(kHelperSocket, 2s);
      if (fd < 0) continue;
      if (*left % 2) send_all(fd, "{\"cmd\":\"status\"}\n");
      ::close(fd);
    }
  };
}

void run_abusers(int threads, const Abuser& abuser, std::chrono::milliseconds duration) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(abuser, std::cref(stop));
  if (duration.count() > 0) {
    std::this_thread::sleep_for(duration);
    stop = true;
  }
  for (auto& t : pool) t.join();
}

// The abusers in a child process running as `uid`, started once the pipe `go` is closed.
pid_t abusers_as(uid_t uid, const int go[2], int threads, const Abuser& abuser,
                 std::chrono::milliseconds duration) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::close(go[1]);
  if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
  char byte;
  (void)!::read(go[0], &byte, 1);
  run_abusers(threads, abuser, duration);
  ::_exit(0);
}

// Another user than the well-behaved client, as a local abuser would be.
constexpr uid_t kAbuserUid = 65534;

// Runs `threads` abusers (as kAbuserUid) for `duration` (or, with none, until they end) while a
// well-behaved client (root) asks for status every 20 ms on a fresh connection; prints its
// answer times and the most connections the helper served at once.
void abuse(pid_t helper, const char* name, int threads, const Abuser& abuser,
           std::chrono::milliseconds duration) {
  int go[2];
  if (::pipe(go) != 0) return;
  const pid_t child = abusers_as(kAbuserUid, go, threads, abuser, duration);
  ::close(go[0]);
  std::atomic<bool> done{false};
  std::vector<double> answered_ms;
  int unanswered = 0;
  Census most;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, helper, 0));
  std::thread watcher([&] {
    while (!done) {
      const Census c = census(helper, pidfd);
      most.fds = std::max(most.fds, c.fds);
      most.held = std::max(most.held, c.held);
      most.serving = std::max(most.serving, c.serving);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread prober([&] {
    while (!done) {
      const auto begin = Clock::now();
      Outcome outcome;
      exchange(kHelperSocket, "{\"cmd\":\"status\"}\n", &outcome, 2s);
      const bool ok = outcome == Outcome::kAnswered;
      if (ok) {
        answered_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      } else {
        ++unanswered;
      }
      std::this_thread::sleep_until(begin + 20ms);
    }
  });
  const auto begin = Clock::now();
  ::close(go[1]);
  ::waitpid(child, nullptr, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  done = true;
  prober.join();
  watcher.join();
  ::close(pidfd);
  std::sort(answered_ms.begin(), answered_ms.end());
  const double worst = answered_ms.empty() ? 0 : answered_ms.back();
  const double p99 = answered_ms.empty() ? 0 : answered_ms[answered_ms.size() * 99 / 100];
  std::printf(
      "  %-32s %5.1f s | status: %4zu answered, worst %6.1f ms, p99 %6.1f ms, %3d unanswered"
      " | most at once: served %2d, held %2d, fds %3d | RSS after %ld KiB\n",
      name, seconds, answered_ms.size(), worst, p99, unanswered, most.serving, most.held, most.fds,
      memory_of(helper).rss_kib);
}

void abuse_all(pid_t helper) {
  const Memory before = memory_of(helper);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, helper, 0));
  const Census idle = census(helper, pidfd);
  std::atomic<int> left{10000};
  abuse(helper, "burst of 10,000 connections", 16, burst(&left), 0ms);
  abuse(helper, "16 slow writers (1 byte/s)", 16, slow_writer(), 12000ms);
  abuse(helper, "8 slow writers (1 byte/s)", 8, slow_writer(), 12000ms);
  abuse(helper, "oversized lines (64 KiB, no \\n)", 16, bad_line(std::string(64 * 1024, 'a')),
        5000ms);
  abuse(helper, "invalid UTF-8", 16, bad_line("{\"cmd\":\"status\",\"x\":\"\xff\xfe\xc0\xaf\"}\n"),
        5000ms);
  using namespace std::string_literals;
  abuse(helper, "NUL bytes", 16, bad_line("{\"cmd\":\"st\0atus\"}\n\0\0\n"s), 5000ms);
  std::this_thread::sleep_for(6s);  // past the line time-out of anything left behind
  const Memory after = memory_of(helper);
  const Census settled = census(helper, pidfd);
  ::close(pidfd);
  std::printf("  helper before: %d fds, RSS %ld KiB;  after (6 s later): %d fds, RSS %ld KiB\n",
              idle.fds, before.rss_kib, settled.fds, after.rss_kib);
}

// Status on a fresh connection every 250 ms for `duration`, as the shell's poller would ask:
// the answer times in ms, and -1 for each request left unanswered.
std::vector<double> poll_for(std::chrono::milliseconds duration) {
  std::vector<double> times;
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    const auto begin = Clock::now();
    Outcome outcome;
    exchange(kHelperSocket, "{\"cmd\":\"status\"}\n", &outcome, 5s);
    times.push_back(outcome == Outcome::kAnswered
                        ? std::chrono::duration<double, std::milli>(Clock::now() - begin).count()
                        : -1.0);
    std::this_thread::sleep_until(begin + 250ms);
  }
  return times;
}

void print_polls(const char* who, std::vector<double> times) {
  const auto asked = times.size();
  std::erase(times, -1.0);
  std::sort(times.begin(), times.end());
  std::printf("    %-34s %3zu of %3zu answered, worst %6.1f ms, p99 %6.1f ms\n", who, times.size(),
              asked, times.empty() ? 0 : times.back(),
              times.empty() ? 0 : times[times.size() * 99 / 100]);
}

// A valid client that never lets go: one connection, a status every 4 s (under the line time-out).
Abuser hold_alive() {
  return [](const std::atomic<bool>& stop) {
    int fd = -1;
    while (!stop) {
      if (fd < 0) fd = dial(kHelperSocket, 2s);
      if (fd < 0) continue;
      send_all(fd, "{\"cmd\":\"status\"}\n");
      if (read_answer(fd).find('\n') == std::string::npos) {
        ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(50ms);
        continue;
      }
      for (int i = 0; i < 40 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
    if (fd >= 0) ::close(fd);
  };
}

// Status requests pipelined without ever reading an answer (300 KB a connection); a connection
// the helper closes is replaced at once.
Abuser pipeline_unread() {
  return [](const std::atomic<bool>& stop) {
    std::string lines;
    while (lines.size() < 300 * 1024) lines += "{\"cmd\":\"status\"}\n";
    while (!stop) {
      const int fd = dial(kHelperSocket);
      if (fd < 0) continue;
      ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      pollfd p{fd, POLLRDHUP, 0};
      while (!stop && ::poll(&p, 1, 100) == 0) {
      }
      ::close(fd);
    }
  };
}

// Two users the users file does not list, one holding connections alive and one pipelining
// without reading, while root and a listed user (uid 1000) poll for status.
void lock_out(pid_t helper) {
  fs::create_directories("/opt/kestrun-helper");
  { std::ofstream("/opt/kestrun-helper/users") << "1000\n"; }
  fs::permissions("/opt/kestrun-helper/users", fs::perms(0644));
  int go[2];
  if (::pipe(go) != 0) return;
  constexpr auto kDuration = 15s;
  const pid_t holder = abusers_as(1001, go, 16, hold_alive(), kDuration);
  const pid_t pipeliner = abusers_as(1002, go, 16, pipeline_unread(), kDuration);
  int report[2];
  if (::pipe(report) != 0) return;
  const pid_t listed = ::fork();
  if (listed == 0) {
    ::close(report[0]);
    ::close(go[1]);
    if (::setgid(1000) != 0 || ::setuid(1000) != 0) ::_exit(1);
    char byte;
    (void)!::read(go[0], &byte, 1);
    std::this_thread::sleep_for(1s);  // the abusers first
    const auto times = poll_for(kDuration - 2s);
    (void)!::write(report[1], times.data(), times.size() * sizeof(double));
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(go[0]);
  Census most;
  std::atomic<bool> done{false};
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, helper, 0));
  std::thread watcher([&] {
    while (!done) {
      const Census c = census(helper, pidfd);
      most.held = std::max(most.held, c.held);
      std::this_thread::sleep_for(10ms);
    }
  });
  ::close(go[1]);
  std::this_thread::sleep_for(1s);
  const auto root_times = poll_for(kDuration - 2s);
  std::vector<double> listed_times(1024);
  ssize_t got = 0, n;
  while ((n = ::read(report[0], reinterpret_cast<char*>(listed_times.data()) + got,
                     listed_times.size() * sizeof(double) - static_cast<std::size_t>(got))) > 0)
    got += n;
  listed_times.resize(static_cast<std::size_t>(got) / sizeof(double));
  ::close(report[0]);
  for (const pid_t child : {holder, pipeliner, listed}) ::waitpid(child, nullptr, 0);
  done = true;
  watcher.join();
  ::close(pidfd);
  fs::remove("/opt/kestrun-helper/users");
  std::printf(
      "  uid 1001 keeps up to 16 connections alive (status every 4 s), uid 1002 pipelines "
      "status without reading (up to 16 connections), neither listed; the helper held at most %d "
      "connections:\n",
      most.held);
  print_polls("root, status every 250 ms:", root_times);
  print_polls("listed uid 1000, status every 250 ms:", listed_times);
}

// An unlisted user (uid 1001) pipelining refused disconnects on 4 connections at a time for 2 s,
// against a helper whose standard error is counted: the journal lines that flood writes.
void denied_flood() {
  const std::string log = "/run/kestrun-bench-helper.err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    const std::string helper = bin("kestrun-helper");
    ::execl(helper.c_str(), helper.c_str(), "service", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (!wait_answering(kHelperSocket)) return;
  std::ifstream before(log);
  const long lines_before = std::count(std::istreambuf_iterator<char>(before), {}, '\n');
  int go[2];
  if (::pipe(go) != 0) return;
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "{\"cmd\":\"disconnect\"}\n";
  const Abuser flood = [&lines](const std::atomic<bool>& stop) {
    while (!stop) {
      const int fd = dial(kHelperSocket, 2s);
      if (fd < 0) continue;
      send_all(fd, lines);
      char buf[65536];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      ::close(fd);
    }
  };
  const pid_t child = abusers_as(1001, go, 4, flood, 2000ms);
  ::close(go[0]);
  ::close(go[1]);
  ::waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(500ms);
  stop(pid);
  std::ifstream after(log);
  const long lines_after = std::count(std::istreambuf_iterator<char>(after), {}, '\n');
  std::printf(
      "  uid 1001 pipelining refused disconnects, 4 connections at a time, 2 s: %ld log "
      "lines written\n",
      lines_after - lines_before);
  ::unlink(log.c_str());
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
  for (int clients : {1, 8, 16}) {
    const double h = rate("kestrun-helper", kHelperSocket, clients, duration);
    const double e = rate("C echo server", kEchoSocket, clients, duration);
    std::printf("  %2d client(s): kestrun-helper %8.0f/s   C echo server %8.0f/s   ratio %.2f\n",
                clients, h, e, e > 0 ? h / e : 0.0);
  }
  stop(echo);

  std::printf(
      "abusive clients (uid 65534), while a well-behaved one (root) asks for status every 20 "
      "ms:\n");
  abuse_all(helper);
  std::printf(
      "status for root and a listed user while two unlisted users abuse the slots (15 s):\n");
  lock_out(helper);

  std::this_thread::sleep_for(1s);
  std::printf("idle memory of kestrun-helper service (from smaps_rollup):\n");
  print_memory("fresh, no session:", fresh);
  print_memory("after the abuse:", memory_of(helper));
  const std::string up = exchange(kHelperSocket, kConnect);
  if (up.find("\"state\":\"up\"") == std::string::npos)
    std::printf("  connect failed: %s", up.c_str());
  std::this_thread::sleep_for(3s);  // a few monitor rounds
  print_memory("session up:", memory_of(helper));
  std::printf(
      "16 idle connections from uid 65534 while the session is up, the shell's poller asking:\n");
  idle_lock_out(kHelperSocket);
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
  std::printf("refused tunnel changes flooding the log (the helper's lines on standard error):\n");
  denied_flood();
  return 0;
}
