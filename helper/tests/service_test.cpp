// The service mode end to end: the real binary on its real socket, the engine double as engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "server.h"
#include "support.h"

namespace kestrun::helper::testing {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using json = nlohmann::json;
using Env = std::map<std::string, std::string>;

const std::string kFresh =
    R"({"ok":true,"status":{"version":"0.1.0","protocol":1,"state":"down","rx_bytes":0,"tx_bytes":0,)"
    R"("handshake_age_sec":null,"connected_at":null,"error":null,"start_ms":null,"first_answer_ms":null}})";
const std::string kBadRequest = R"({"ok":false,"error":"request"})";

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRUN_REQUIRE_SANDBOX();
    install_engine_double();
    fs::remove("/opt/kestrun-helper/users");  // nobody listed unless a test lists them
  }
};

TEST(Cli, VersionAndUsage) {
  const auto version = run({bin_path("kestrun-helper"), "version", "ignored"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "0.1.0\n");
  for (std::vector<std::string> argv :
       {std::vector<std::string>{}, {"start"}, {"Service"}, {"--help"}}) {
    argv.insert(argv.begin(), bin_path("kestrun-helper"));
    const auto r = run(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "usage: kestrun-helper service | install | uninstall | version\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Service, AnswersByteForByte) {
  HelperService helper;
  Client c;
  EXPECT_EQ(c.request(R"({"cmd":"hello"})"), kFresh);
  EXPECT_EQ(c.request(R"({"cmd":"status","extra":1})"), kFresh);
  c.send("{\"cmd\":\"disconnect\"}\r\n{\"cmd\":\"status\"}\n");  // two at once, CRLF on the first
  EXPECT_EQ(c.line(), kFresh);
  EXPECT_EQ(c.line(), kFresh);
  EXPECT_EQ(c.request(R"({"cmd":"Hello"})"), kBadRequest);
  EXPECT_TRUE(c.closed_without_answer());
}

TEST_F(Service, MalformedRequestsAnswerRequestAndClose) {
  HelperService helper;
  const std::string connect = hysteria2_connect();
  const std::vector<std::string> bad = {
      R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"198.51.100.1","port":8443,"password":"pw","sni":"fr.kestrun.test"},"allow_lan":false}})",
      std::string(connect).replace(connect.find("8443"), 4, "70000"),
      std::string(connect).replace(connect.find("\"hysteria2\""), 11, "\"openvpn\""),
      R"({"cmd":"hello","cmd":"status"})",
      R"({"cmd":"hello"} trailing)",
      "{\"cmd\":\"hello\"}\0 garbage"s,  // the line goes on past a NUL
      "not json",
  };
  for (const auto& line : bad) {
    Client c;
    EXPECT_EQ(c.request(line), kBadRequest) << line;
    EXPECT_TRUE(c.closed_without_answer()) << line;
  }
}

TEST_F(Service, LineLimits) {
  HelperService helper;
  const std::string request = R"({"cmd":"status"})";
  {
    Client c;  // 16384 bytes with the "\n": read and answered
    c.send(request + std::string(16384 - request.size() - 1, ' ') + "\n");
    EXPECT_EQ(c.line(), kFresh);
  }
  {
    Client c;  // one byte more: closed without an answer
    c.send(request + std::string(16384 - request.size(), ' ') + "\n");
    EXPECT_TRUE(c.closed_without_answer());
  }
  {
    Client c;  // input that ends without "\n"
    c.send(request);
    c.shutdown_write();
    EXPECT_TRUE(c.closed_without_answer());
  }
  {
    Client c;
    c.send("{\"cmd\":\"\xff\"}\n");  // not UTF-8
    EXPECT_TRUE(c.closed_without_answer());
  }
}

TEST_F(Service, SixteenClientsAtATime) {
  HelperService helper;
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 16; ++i) {
    // Earlier connections (the start-up check) are counted until their threads end; retry.
    ASSERT_TRUE(eventually([&] {
      auto c = std::make_unique<Client>();
      if (c->request(R"({"cmd":"status"})") != kFresh) return false;
      idle.push_back(std::move(c));  // stays open and idle
      return true;
    }));
  }
  {
    Client extra(10s);
    ASSERT_TRUE(extra.connected());
    EXPECT_TRUE(extra.closed_without_answer());
  }
  idle.pop_back();
  EXPECT_TRUE(eventually([] {
    Client c(5s);
    return c.request(R"({"cmd":"status"})") == kFresh;
  }));
}

// The slot arithmetic alone: each connection a socket pair, the helper's end in the slot and the
// peer's end to close.
TEST(Slots, SharesOfEachUserAndOfTheUnlisted) {
  std::vector<std::array<int, 2>> pairs;
  const auto end = [&] {
    std::array<int, 2> sv{};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv.data()), 0);
    pairs.push_back(sv);
    return sv[0];
  };
  Slots slots;
  // Users who may only read status fill their common share, however many they are.
  for (const uid_t uid : {1001u, 1002u, 1003u, 1003u}) EXPECT_TRUE(slots.take(end(), uid, false));
  EXPECT_FALSE(slots.take(end(), 1004, false));
  // Root and a listed user keep the rest: root's own share, then the listed user's.
  for (int i = 0; i < kMaxClientsPerUser; ++i) EXPECT_TRUE(slots.take(end(), 0, true));
  EXPECT_FALSE(slots.take(end(), 0, true));
  for (int i = 0; i < kMaxClients - kMaxClientsPerUser - kMaxUnlistedClients; ++i)
    EXPECT_TRUE(slots.take(end(), 1000, true));
  EXPECT_FALSE(slots.take(end(), 1005, true));  // every slot taken
  // An unlisted peer that has gone leaves its slot to the next one.
  ::close(pairs[0][1]);
  pairs[0][1] = -1;
  EXPECT_TRUE(slots.take(end(), 1004, false));
  for (const auto& p : pairs) {
    for (const int fd : p)
      if (fd >= 0) ::close(fd);
  }
}

TEST(LogLimiter, OncePerIntervalForEachKeyWithTheNumberLeftOut) {
  LogLimiter limiter(10s);
  const auto t0 = LogLimiter::Clock::time_point{} + 1h;
  EXPECT_EQ(limiter.admit(1, t0), 0u);
  EXPECT_EQ(limiter.admit(2, t0 + 1s), 0u);  // every key has its own interval
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.admit(1, t0 + 9s), std::nullopt);
  EXPECT_EQ(limiter.admit(1, t0 + 10s), 3u);
  EXPECT_EQ(limiter.admit(1, t0 + 19s), std::nullopt);
  EXPECT_EQ(limiter.admit(2, t0 + 11s), 0u);
}

// Connections of another user, held by a child process running as that user. Each attempt
// opens a connection and asks for status; the answered ones stay open until closed or the end.
class OtherUser {
 public:
  explicit OtherUser(uid_t uid) {
    if (::pipe(report_) != 0 || ::pipe(order_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) serve(uid);
    ::close(report_[1]);
    ::close(order_[0]);
  }
  ~OtherUser() {
    ::close(order_[1]);
    ::close(report_[0]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // 'y' for each attempt answered, 'n' for each closed without an answer.
  std::string attempt(int count) {
    std::string got;
    for (int i = 0; i < count; ++i) {
      char ch = '?';
      if (::write(order_[1], "a", 1) != 1 || ::read(report_[0], &ch, 1) != 1) break;
      got += ch;
    }
    return got;
  }
  void close_oldest() {
    char ch;
    if (::write(order_[1], "c", 1) == 1) (void)!::read(report_[0], &ch, 1);
  }

 private:
  [[noreturn]] void serve(uid_t uid) {
    ::close(report_[0]);
    ::close(order_[1]);
    become(uid);
    std::deque<std::unique_ptr<Client>> held;
    char order;
    while (::read(order_[0], &order, 1) == 1) {
      if (order == 'c') {
        if (!held.empty()) held.pop_front();
        (void)!::write(report_[1], "c", 1);
        continue;
      }
      auto c = std::make_unique<Client>(10s);
      const bool answered = c->request(R"({"cmd":"status"})") == kFresh;
      if (answered) held.push_back(std::move(c));
      (void)!::write(report_[1], answered ? "y" : "n", 1);
    }
    ::_exit(0);
  }
  pid_t pid_ = -1;
  int report_[2] = {-1, -1};
  int order_[2] = {-1, -1};
};

TEST_F(Service, ClientThatClosedIsNeverRefusedForIt) {
  write_file("/opt/kestrun-helper/users", "1000\n1001\n", 0644);
  HelperService helper;
  // Every slot but one held: the unlisted users' share, a listed user's connections, and all of
  // root's share but one.
  OtherUser unlisted(65534);
  ASSERT_EQ(unlisted.attempt(kMaxUnlistedClients), std::string(kMaxUnlistedClients, 'y'));
  const int listed_count = kMaxClients - kMaxUnlistedClients - kMaxClientsPerUser;
  OtherUser listed(1000);
  ASSERT_EQ(listed.attempt(listed_count), std::string(listed_count, 'y'));
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < kMaxClientsPerUser - 1; ++i) {
    ASSERT_TRUE(eventually([&] {
      auto c = std::make_unique<Client>();
      if (c->request(R"({"cmd":"status"})") != kFresh) return false;
      idle.push_back(std::move(c));
      return true;
    }));
  }
  // One slot left: each fresh connection is made right after the previous one closed.
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    Client c(10s);
    if (c.request(R"({"cmd":"status"})") != kFresh) ++refused;
  }
  EXPECT_EQ(refused, 0);
  // Every slot held; one of the idle connections closes and frees its slot at once too.
  idle.push_back(std::make_unique<Client>());
  ASSERT_EQ(idle.back()->request(R"({"cmd":"status"})"), kFresh);
  idle.front().reset();
  Client c(10s);
  EXPECT_EQ(c.request(R"({"cmd":"status"})"), kFresh);
  // The same for a third user, freed by another user's connection that closed.
  listed.close_oldest();
  EXPECT_EQ(exchange_as(1001, {R"({"cmd":"status"})"}), std::vector<std::string>{kFresh});
}

TEST_F(Service, ConnectionWithoutACompleteLineInTimeIsClosed) {
  HelperService helper;
  const auto limit = kLineTimeout + 5s;  // the client's own receive time-out
  {
    Client silent(limit);  // never sends a byte
    EXPECT_TRUE(silent.closed_without_answer());
  }
  {
    Client slow(limit);  // one byte a second never makes a line in time
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (char ch : std::string(R"({"cmd":"status"                    })")) {
        if (stop) break;
        slow.send(std::string(1, ch));
        std::this_thread::sleep_for(1s);
      }
    });
    EXPECT_TRUE(slow.closed_without_answer());
    stop = true;
    writer.join();
  }
  {
    Client idle(limit);  // answered, then idle between requests
    EXPECT_EQ(idle.request(R"({"cmd":"status"})"), kFresh);
    EXPECT_TRUE(idle.closed_without_answer());
  }
  {
    // Requests a little apart on one connection keep being answered.
    Client steady(limit);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(steady.request(R"({"cmd":"status"})"), kFresh);
      std::this_thread::sleep_for(kLineTimeout / 2);
    }
  }
}

TEST_F(Service, IdleClientsCannotHoldEverySlot) {
  HelperService helper;
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < kMaxClients * 2; ++i) idle.push_back(std::make_unique<Client>());
  // Every slot taken by a silent client; they are closed after the line time-out.
  EXPECT_TRUE(eventually(
      [] {
        Client c(5s);
        return c.request(R"({"cmd":"status"})") == kFresh;
      },
      kLineTimeout * 3));
}

TEST_F(Service, EachUserAndTheUnlistedTogetherHoldAtMostTheirShare) {
  write_file("/opt/kestrun-helper/users", "1000\n", 0644);
  HelperService helper;
  OtherUser listed(1000);
  // Its share answered; the one over it closed at once, as when every slot is taken.
  EXPECT_EQ(listed.attempt(kMaxClientsPerUser + 1), std::string(kMaxClientsPerUser, 'y') + "n");
  // Two users who may only read status share a few slots between them.
  OtherUser first(65534);
  OtherUser second(1001);
  EXPECT_EQ(first.attempt(kMaxUnlistedClients - 1), std::string(kMaxUnlistedClients - 1, 'y'));
  EXPECT_EQ(second.attempt(2), "yn");
  EXPECT_EQ(exchange_as(1002, {R"({"cmd":"status"})"}), std::vector<std::string>{""});
  // Meanwhile root is served.
  Client root(10s);
  EXPECT_EQ(root.request(R"({"cmd":"status"})"), kFresh);
  // One of theirs closes: their share has room again at once, for either.
  second.close_oldest();
  EXPECT_EQ(first.attempt(1), "y");
  listed.close_oldest();
  EXPECT_EQ(listed.attempt(1), "y");
}

// `body` run in a child process as `uid`; result() waits for it to end and returns the text it
// returned. A child still running at destruction is killed.
class AsUser {
 public:
  AsUser(uid_t uid, const std::function<std::string()>& body) {
    if (::pipe(pipe_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_[0]);
      become(uid);
      const std::string out = body();
      (void)!::write(pipe_[1], out.data(), out.size());
      ::_exit(0);
    }
    ::close(pipe_[1]);
  }
  ~AsUser() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(pipe_[0]);
  }
  std::string result() {
    std::string all;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(pipe_[0], chunk, sizeof chunk)) > 0)
      all.append(chunk, static_cast<std::size_t>(n));
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return all;
  }

 private:
  pid_t pid_ = -1;
  int pipe_[2] = {-1, -1};
};

// A raw connection to the helper that never reads: requests go out without blocking, as far
// as the socket takes them.
int dial_unread() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/var/run/kestrun-helper.sock");
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string status_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "{\"cmd\":\"status\"}\n";
  return lines;
}

// Keeps as many connections as it is given, each asking for status every 4 s: a valid client
// that never lets go.
[[noreturn]] void hold_alive() {
  std::vector<std::unique_ptr<Client>> held;
  while (true) {
    const auto round = std::chrono::steady_clock::now();
    std::erase_if(held, [](const auto& c) { return c->request(R"({"cmd":"status"})") != kFresh; });
    while (held.size() < static_cast<std::size_t>(kMaxClients)) {
      auto c = std::make_unique<Client>(2s);
      if (c->request(R"({"cmd":"status"})") != kFresh) break;
      held.push_back(std::move(c));
    }
    std::this_thread::sleep_until(round + 4s);
  }
}

// Keeps as many connections as it is given, each sent a long run of status requests whose
// answers it never reads; one the helper closes is replaced at once.
[[noreturn]] void pipeline_unread() {
  const std::string lines = status_lines(16000);
  std::vector<int> held;
  while (true) {
    std::erase_if(held, [](int fd) {
      pollfd p{fd, POLLRDHUP, 0};
      if (::poll(&p, 1, 0) == 0) return false;
      ::close(fd);
      return true;
    });
    while (held.size() < static_cast<std::size_t>(kMaxClients)) {
      const int fd = dial_unread();
      if (fd < 0) break;
      (void)::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
      held.push_back(fd);
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Status on a fresh connection every 200 ms for `duration`: the number of requests that were not
// answered, a space, and the number made.
std::string poll_status(std::chrono::milliseconds duration) {
  int failed = 0, made = 0;
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    const auto round = std::chrono::steady_clock::now();
    Client c(10s);
    ++made;
    if (c.request(R"({"cmd":"status"})") != kFresh) ++failed;
    std::this_thread::sleep_until(round + 200ms);
  }
  return std::to_string(failed) + " " + std::to_string(made);
}

TEST_F(Service, UnlistedUsersCannotLockOutRootOrAListedUser) {
  write_file("/opt/kestrun-helper/users", "1000\n", 0644);
  HelperService helper;
  // One unlisted user pipelines without reading, another keeps connections alive.
  AsUser pipeliner(1002, []() -> std::string { pipeline_unread(); });
  std::this_thread::sleep_for(500ms);
  AsUser holder(1001, []() -> std::string { hold_alive(); });
  std::this_thread::sleep_for(1s);
  // They hold every slot they can get: a third unlisted user finds none.
  EXPECT_EQ(exchange_as(1003, {R"({"cmd":"status"})"}), std::vector<std::string>{""});
  // Past the send time-out, so the pipeliner's connections are closed and taken again meanwhile.
  const auto duration = kSendTimeout * 2 + 2s;
  AsUser listed(1000, [&] { return poll_status(duration); });
  const std::string root = poll_status(duration);
  EXPECT_EQ(root.substr(0, 2), "0 ") << "root: unanswered, made: " << root;
  const std::string user = listed.result();
  EXPECT_EQ(user.substr(0, 2), "0 ") << "listed user: unanswered, made: " << user;
}

TEST_F(Service, PeerThatNeverReadsLosesItsConnection) {
  HelperService helper;
  const int sent = 5000;  // far more answers than the socket holds unread
  const int fd = dial_unread();
  ASSERT_GE(fd, 0);
  const std::string lines = status_lines(sent);
  ASSERT_EQ(::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(lines.size()));
  std::this_thread::sleep_for(kSendTimeout + 3s);
  // Whatever was answered before the time-out can still be read; then the connection is over.
  ::fcntl(fd, F_SETFL, 0);
  const timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answers;
  char chunk[65536];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
    answers.append(chunk, static_cast<std::size_t>(n));
  const bool ended = n == 0 || (n < 0 && errno == ECONNRESET);
  ::close(fd);
  EXPECT_TRUE(ended) << "read: " << (n < 0 ? std::strerror(errno) : "data");
  const auto answered = std::count(answers.begin(), answers.end(), '\n');
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, sent);
  // Its slot is free again: root's whole share is served.
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < kMaxClientsPerUser; ++i) {
    held.push_back(std::make_unique<Client>(5s));
    EXPECT_EQ(held.back()->request(R"({"cmd":"status"})"), kFresh) << i;
  }
}

TEST_F(Service, DisconnectWhenNothingRuns) {
  HelperService helper;
  Client c;
  EXPECT_EQ(c.request(R"({"cmd":"disconnect"})"), kFresh);
}

TEST_F(Service, ConnectStatusDisconnect) {
  HelperService helper;
  Client c;
  const auto up = json::parse(c.request(hysteria2_connect()));
  ASSERT_EQ(up["ok"], true) << up.dump() << helper.err();
  EXPECT_EQ(up["status"]["state"], "up");
  EXPECT_TRUE(up["status"]["connected_at"].is_number_unsigned());
  EXPECT_TRUE(up["status"]["start_ms"].is_number_unsigned());
  EXPECT_EQ(engine_pids().size(), 1u);
  EXPECT_TRUE(eventually([&] {
    const auto s = json::parse(c.request(R"({"cmd":"status"})"))["status"];
    return s["rx_bytes"].get<std::uint64_t>() > 0 && s["tx_bytes"].get<std::uint64_t>() > 0;
  }));
  const auto first =
      json::parse(c.request(R"({"cmd":"status"})"))["status"]["rx_bytes"].get<std::uint64_t>();
  EXPECT_TRUE(eventually([&] {
    return json::parse(c.request(R"({"cmd":"status"})"))["status"]["rx_bytes"]
               .get<std::uint64_t>() > first;
  }));

  // No world in this sandbox: the probe target cannot be reached, so no probe has succeeded.
  const auto unreached = json::parse(c.request(R"({"cmd":"status"})"))["status"];
  EXPECT_TRUE(unreached["handshake_age_sec"].is_null());
  EXPECT_TRUE(unreached["first_answer_ms"].is_null());

  struct stat st {};
  ASSERT_EQ(::stat("/var/lib/kestrun-helper", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat("/var/lib/kestrun-helper/config.json", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const auto down = json::parse(c.request(R"({"cmd":"disconnect"})"));
  EXPECT_EQ(down["ok"], true);
  EXPECT_EQ(down["status"]["state"], "down");
  EXPECT_EQ(down["status"]["rx_bytes"], 0);
  EXPECT_FALSE(down["status"]["start_ms"].is_null());  // kept until the next connect
  EXPECT_TRUE(engine_pids().empty());
}

TEST_F(Service, RefusedConnectLeavesSessionUp) {
  HelperService helper;
  Client c;
  ASSERT_EQ(json::parse(c.request(hysteria2_connect()))["ok"], true);
  std::string foreign = hysteria2_connect();
  foreign.replace(foreign.find("198.51.100.1"), 12, "192.0.2.9");
  const auto refused = json::parse(c.request(foreign));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "invalid-config");
  EXPECT_EQ(refused["status"]["state"], "up");
  EXPECT_EQ(engine_pids().size(), 1u);
  EXPECT_NE(helper.err().find("kestrun-helper: refused tunnel (server)\n"), std::string::npos);
}

// An engine that fails, one way per case: what the connect answers, what the helper logs, and
// that no engine is left behind.
struct EngineFailure {
  const char* name = "";
  Env env = {};  // the engine double's failure mode
  bool engine_missing = false;
  bool connect_ok = false;  // else "backend"
  // The session's error once the engine is gone ("backend", or null when none was recorded).
  json status_error = nullptr;
  std::chrono::seconds connect_at_least{0};
  std::chrono::seconds disconnect_at_least{0};  // the disconnect that follows an ok connect
  std::string logged = "";                      // a line the helper writes ("" for none)
};

void PrintTo(const EngineFailure& f, std::ostream* os) { *os << f.name; }

class EngineFailures : public ::testing::TestWithParam<EngineFailure> {
 protected:
  void SetUp() override {
    KESTRUN_REQUIRE_SANDBOX();
    install_engine_double();
  }
};

TEST_P(EngineFailures, AnswerLogAndNoEngineLeft) {
  const EngineFailure& f = GetParam();
  if (f.engine_missing) fs::remove("/opt/kestrun-helper/sing-box");
  HelperService helper(f.env);
  Client c;
  auto begin = std::chrono::steady_clock::now();
  const auto r = json::parse(c.request(hysteria2_connect()));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, f.connect_at_least);
  EXPECT_EQ(r["ok"], f.connect_ok) << r.dump();
  if (f.connect_ok) {
    begin = std::chrono::steady_clock::now();
    EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, f.disconnect_at_least);
  } else {
    EXPECT_EQ(r["error"], "backend");
    EXPECT_EQ(r["status"]["state"], "down");
  }
  EXPECT_TRUE(eventually([] { return engine_pids().empty(); }));
  EXPECT_EQ(json::parse(c.request(R"({"cmd":"status"})"))["status"]["error"], f.status_error);
  if (!f.logged.empty()) {
    EXPECT_NE(helper.err().find(f.logged), std::string::npos) << helper.err();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Service, EngineFailures,
    ::testing::Values(
        EngineFailure{
            .name = "missing_answers_backend_at_once",
            .engine_missing = true,
            .logged = "kestrun-helper: sing-box did not start: No such file or directory\n"},
        EngineFailure{
            .name = "exiting_after_one_second",
            .env = {{"KESTRUN_DOUBLE_EXIT_AFTER_MS", "1000"}, {"KESTRUN_DOUBLE_NO_CONTROL", "1"}},
            .status_error = "backend",
            .logged = "kestrun-helper: sing-box stopped (see "
                      "/var/lib/kestrun-helper/sing-box.log)\n"},
        EngineFailure{.name = "never_answering",
                      .env = {{"KESTRUN_DOUBLE_NO_CONTROL", "1"}},
                      .status_error = "backend",
                      .connect_at_least = 10s,
                      .logged = "kestrun-helper: sing-box did not come up in time\n"},
        EngineFailure{.name = "ignoring_sigterm",
                      .env = {{"KESTRUN_DOUBLE_IGNORE_SIGTERM", "1"}},
                      .connect_ok = true,
                      .disconnect_at_least = 5s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Service, DisconnectWhileConnecting) {
  HelperService helper(Env{{"KESTRUN_DOUBLE_CONTROL_DELAY_MS", "4000"}});
  auto connect =
      std::async(std::launch::async, [] { return Client().request(hysteria2_connect()); });
  ASSERT_TRUE(eventually(
      [] { return status_state(Client().request(R"({"cmd":"status"})")) == "connecting"; }));
  Client c;
  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  const auto r = json::parse(connect.get());
  EXPECT_EQ(r["error"], "backend");
  EXPECT_TRUE(engine_pids().empty());
}

TEST_F(Service, SigtermWhileUpStopsEngineAndExitsZero) {
  auto helper = std::make_unique<HelperService>();
  {
    Client c;
    ASSERT_EQ(json::parse(c.request(hysteria2_connect()))["ok"], true);
  }
  ASSERT_EQ(engine_pids().size(), 1u);
  EXPECT_EQ(helper->terminate(), 0);
  EXPECT_TRUE(engine_pids().empty());
  EXPECT_TRUE(fs::exists("/var/run/kestrun-helper.sock"));  // left for the next start to remove
  HelperService again;
  EXPECT_EQ(Client().request(R"({"cmd":"hello"})"), kFresh);
}

TEST_F(Service, SigintEndsTheServiceToo) {
  HelperService helper;
  ::kill(helper.pid(), SIGINT);
  EXPECT_EQ(helper.wait(), 0);
}

TEST_F(Service, SocketThatCannotBeBoundEndsWithStatusOne) {
  fs::create_directories("/var/run/kestrun-helper.sock/occupied");  // cannot be removed as a file
  const auto r = run({bin_path("kestrun-helper"), "service"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrun-helper: Address already in use\n");
}

TEST_F(Service, OnlyAuthorisedPeersChangeTheTunnel) {
  HelperService helper;
  const std::string denied_prefix = R"({"ok":false,"error":"denied","status":{)";
  // A refused change is answered, then the connection is closed like after a malformed request.
  for (const std::string& change : {std::string(R"({"cmd":"disconnect"})"), hysteria2_connect()}) {
    const auto answers = exchange_as(1000, {R"({"cmd":"status"})", change, R"({"cmd":"status"})"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], kFresh);
    EXPECT_EQ(answers[1].rfind(denied_prefix, 0), 0u) << answers[1];
    EXPECT_EQ(answers[2], "");
  }
  EXPECT_TRUE(engine_pids().empty());

  write_file("/opt/kestrun-helper/users", "1001\n1000\n", 0644);
  auto answers = exchange_as(1000, {hysteria2_connect(), R"({"cmd":"disconnect"})"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(status_state(answers[0]), "up") << answers[0];
  EXPECT_EQ(status_state(answers[1]), "down");
  EXPECT_EQ(exchange_as(1002, {R"({"cmd":"disconnect"})"})[0].rfind(denied_prefix, 0), 0u);

  ::chmod("/opt/kestrun-helper/users", 0666);  // writable by anyone: not trusted
  EXPECT_EQ(exchange_as(1000, {R"({"cmd":"disconnect"})"})[0].rfind(denied_prefix, 0), 0u);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(Service, RefusedChangesCannotFloodTheLog) {
  write_file("/opt/kestrun-helper/users", "1001\n", 0644);
  HelperService helper;
  // One connection pipelining refused changes gets one answer, then the connection is closed.
  AsUser flood(1000, [] {
    Client c;
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "{\"cmd\":\"disconnect\"}\n";
    c.send(lines);
    int answers = 0;
    while (c.line()) ++answers;
    // And many connections one after the other, one refused change each.
    for (int i = 0; i < 200; ++i)
      answers += Client().request(R"({"cmd":"disconnect"})").empty() ? 0 : 1;
    return std::to_string(answers);
  });
  EXPECT_EQ(flood.result(), "201");
  // A loose users file, read at each connection of a user other than root, is reported as seldom.
  ::chmod("/opt/kestrun-helper/users", 0666);
  AsUser reader(1002, [] {
    for (int i = 0; i < 50; ++i) Client().request(R"({"cmd":"status"})");
    return std::string();
  });
  reader.result();
  const std::string log = helper.err();
  EXPECT_EQ(count_of(log, "kestrun-helper: denied a tunnel change to uid 1000"), 1u) << log;
  EXPECT_EQ(count_of(log, "kestrun-helper: not trusting /opt/kestrun-helper/users"), 1u) << log;
}

TEST_F(Service, ConcurrentConnectsNeverLeaveTwoEngines) {
  HelperService helper(Env{{"KESTRUN_DOUBLE_CONTROL_DELAY_MS", "300"}});
  std::atomic<bool> done{false};
  std::atomic<bool> overlap{false};
  std::thread watcher([&] {
    while (!done) {
      // One /proc scan is not a snapshot (an engine may end and the next start while it runs),
      // so two later passes must both find every engine of the scan still running.
      const auto pids = engine_pids();
      if (pids.size() >= 2) {
        bool together = true;
        for (int pass = 0; pass < 2; ++pass) {
          for (pid_t pid : pids) together = together && engine_running(pid);
        }
        if (together) overlap = true;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<std::future<std::string>> connects;
  for (int i = 0; i < 4; ++i) {
    connects.push_back(
        std::async(std::launch::async, [] { return Client().request(hysteria2_connect()); }));
  }
  int ok = 0;
  for (auto& f : connects) ok += json::parse(f.get())["ok"] == true ? 1 : 0;
  done = true;
  watcher.join();
  EXPECT_GE(ok, 1);
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(engine_pids().size(), 1u);
}

}  // namespace
}  // namespace kestrun::helper::testing
