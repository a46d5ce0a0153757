#include "engine/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <vector>

namespace kestrun::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in engine (a shell script) plus a scriptable control interface and probe, so the
// session's state machine runs on real processes and real threads without root or network.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrun-session-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    paths_.executable = dir_ + "/engine";
    paths_.state_dir = dir_ + "/state/sub";
    timings_.connect_wait = 3000ms;
    timings_.engine_come_up_limit = 1500ms;
    timings_.stop_grace = 600ms;
    timings_.stop_poll = 20ms;
    timings_.wait_poll = 10ms;
    timings_.connecting_retry = 20ms;
    timings_.step_sleep = 20ms;
    timings_.poll_interval = 50ms;
    timings_.probe_retry = 50ms;
    timings_.probe_interval = 400ms;
    timings_.route_wait = 1000ms;
  }
  void TearDown() override {
    supervisor_.reset();
    fs::remove_all(dir_);
  }

  void engine_script(const std::string& body) {
    std::ofstream(paths_.executable) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(paths_.executable, fs::perms::owner_all);
  }

  Supervisor& supervisor() {
    if (!supervisor_) {
      SessionServices services;
      services.pick_control_port = [] { return std::optional<std::uint16_t>(4242); };
      services.make_secret = [this] {
        return secret_ok_ ? std::optional<std::string>("ab12") : std::nullopt;
      };
      services.control_get = [this](std::uint16_t port, const std::string& secret,
                                    std::string_view path) -> std::optional<nlohmann::json> {
        EXPECT_EQ(port, 4242);
        EXPECT_EQ(secret, "ab12");
        if (!control_answers_) return std::nullopt;
        if (path == "/version") return nlohmann::json{{"version", "test"}};
        return connections_.load()
                   ? nlohmann::json{{"downloadTotal", 1000}, {"uploadTotal", 20}, {"memory", 1}}
                   : nlohmann::json{{"downloadTotal", -1}, {"uploadTotal", 20}};
      };
      services.probe = [this] {
        ++probes_;
        return probe_ok_.load();
      };
      services.wall_ms = [] { return std::uint64_t{1700000000000}; };
      services.kill_switch.hold = [this](bool allow_lan) {
        record(allow_lan ? "hold lan" : "hold");
        return true;
      };
      services.kill_switch.release = [this] {
        record("release");
        return true;
      };
      services.tunnel_routed = [this] { return routed_.load(); };
      if (armed_) {
        // "arm" while the engine connects (with the resolver's exception), "rearm" once it is up.
        services.kill_switch.arm = [this](bool allow_lan, bool connecting) {
          record(std::string(connecting ? "arm" : "rearm") + (allow_lan ? " lan" : "") +
                 (engine_alive() ? " over an engine" : ""));
          return true;
        };
        if (::geteuid() == 0) services.engine_gid = 4243;
      }
      supervisor_ = std::make_unique<Supervisor>(paths_, timings_, services);
    }
    return *supervisor_;
  }

  wire::Tunnel tunnel() const {
    return wire::Tunnel{wire::Hysteria2{"fr.kestrun.test", 443, "pw", "fr.kestrun.test"}, false,
                        true};
  }
  wire::Tunnel with(bool kill_switch, bool allow_lan) const {
    wire::Tunnel t = tunnel();
    t.kill_switch = kill_switch;
    t.allow_lan = allow_lan;
    return t;
  }

  template <typename Pred>
  bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return pred();
  }

  // The stand-in engine that wrote its pid is still running.
  bool engine_alive() {
    std::ifstream in(dir_ + "/pid");
    pid_t pid = 0;
    return in >> pid && pid > 0 && ::kill(pid, 0) == 0;
  }

  void record(const std::string& event) {
    std::lock_guard lock(events_mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  std::string dir_;
  EnginePaths paths_;
  Timings timings_;
  std::atomic<bool> control_answers_{true};
  std::atomic<bool> connections_{true};
  std::atomic<bool> probe_ok_{true};
  std::atomic<bool> secret_ok_{true};
  std::atomic<int> probes_{0};
  std::atomic<bool> routed_{true};
  bool armed_ = false;  // the supervisor gets an armed block
  std::mutex events_mutex_;
  std::vector<std::string> events_;  // the kill switch block's holds and releases
  std::unique_ptr<Supervisor> supervisor_;
};

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The script writes its pid first thing; give it a moment on a loaded machine.
pid_t read_pid(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST_F(SessionTest, ComesUpReportsAndStops) {
  engine_script(
      "echo $$ > \"$(dirname \"$0\")/pid\"; echo \"$@\" > \"$(dirname \"$0\")/args\"; exec sleep "
      "600");
  auto& s = supervisor();
  EXPECT_EQ(s.start_session(tunnel()), std::nullopt);
  auto status = s.snapshot();
  EXPECT_EQ(status.state, wire::TunnelState::kUp);
  EXPECT_EQ(status.connected_at, 1700000000000u);
  EXPECT_TRUE(status.start_ms);
  EXPECT_TRUE(eventually([&] {
    auto st = s.snapshot();
    return st.rx_bytes == 1000 && st.tx_bytes == 20 && st.handshake_age_sec == 0u &&
           st.first_answer_ms;
  })) << wire::render_status(s.snapshot());

  std::ifstream args(dir_ + "/args");
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "run -c " + paths_.config() + " -D " + paths_.state_dir + " --disable-color");
  struct stat st {};
  ASSERT_EQ(::stat(paths_.state_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A missing parent made on the way is created private as well.
  ASSERT_EQ(::stat(fs::path(paths_.state_dir).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(paths_.config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::ifstream config(paths_.config());
  const auto parsed = nlohmann::json::parse(config);
  EXPECT_EQ(parsed["experimental"]["clash_api"]["external_controller"], "127.0.0.1:4242");

  const pid_t pid = read_pid(dir_ + "/pid");
  ASSERT_GT(pid, 0);
  const auto before = s.snapshot();
  s.stop_session();
  EXPECT_FALSE(alive(pid));
  status = s.snapshot();
  EXPECT_EQ(status.state, wire::TunnelState::kDown);
  EXPECT_EQ(status.rx_bytes, 0u);
  EXPECT_EQ(status.handshake_age_sec, std::nullopt);
  EXPECT_EQ(status.connected_at, std::nullopt);
  EXPECT_EQ(status.start_ms, before.start_ms);  // kept until the next connect
  EXPECT_EQ(status.first_answer_ms, before.first_answer_ms);
  EXPECT_EQ(status.error, std::nullopt);
}

TEST_F(SessionTest, ConfigurationReplacesAnOldFileWhole) {
  engine_script("exec sleep 600");
  fs::create_directories(paths_.state_dir);
  { std::ofstream(paths_.config()) << "old configuration"; }
  ::chmod(paths_.config().c_str(), 0644);
  // A reader that opened the old file keeps seeing it whole: the new one is a new file.
  const std::string reader = paths_.state_dir + "/reader";
  ASSERT_EQ(::link(paths_.config().c_str(), reader.c_str()), 0);

  ASSERT_EQ(supervisor().start_session(tunnel()), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(paths_.config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::ifstream config(paths_.config());
  EXPECT_EQ(nlohmann::json::parse(config)["experimental"]["clash_api"]["secret"], "ab12");
  std::ifstream old(reader);
  std::string old_text;
  std::getline(old, old_text);
  EXPECT_EQ(old_text, "old configuration");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(paths_.state_dir))
    names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "reader", "sing-box.log"}));
}

TEST_F(SessionTest, MissingEngineAnswersBackendWithoutRecordedError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(supervisor().start_session(tunnel()), wire::kErrorBackend);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "kestrun-helper: sing-box did not start: No such file or directory\n");
  const auto status = supervisor().snapshot();
  EXPECT_EQ(status.state, wire::TunnelState::kDown);
  EXPECT_EQ(status.error, std::nullopt);
}

TEST_F(SessionTest, RandomSourceFailureAnswersBackend) {
  engine_script("exec sleep 600");
  secret_ok_ = false;
  EXPECT_EQ(supervisor().start_session(tunnel()), wire::kErrorBackend);
  EXPECT_FALSE(fs::exists(paths_.config()));
}

TEST_F(SessionTest, EngineDeathWhileConnecting) {
  engine_script("sleep 0.3; exit 3");
  control_answers_ = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(supervisor().start_session(tunnel()), wire::kErrorBackend);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "kestrun-helper: sing-box stopped (see " + paths_.log() + ")\n");
  const auto status = supervisor().snapshot();
  EXPECT_EQ(status.state, wire::TunnelState::kDown);
  EXPECT_EQ(status.error, "backend");
}

TEST_F(SessionTest, EngineDeathWhileUpKeepsTotals) {
  engine_script("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600");
  auto& s = supervisor();
  ASSERT_EQ(s.start_session(tunnel()), std::nullopt);
  ASSERT_TRUE(
      eventually([&] { return s.snapshot().rx_bytes == 1000 && s.snapshot().handshake_age_sec; }));
  testing::internal::CaptureStderr();
  ::kill(read_pid(dir_ + "/pid"), SIGKILL);
  EXPECT_TRUE(eventually([&] { return s.snapshot().state == wire::TunnelState::kDown; }));
  testing::internal::GetCapturedStderr();
  const auto status = s.snapshot();
  EXPECT_EQ(status.error, "backend");
  EXPECT_EQ(status.rx_bytes, 1000u);
  EXPECT_EQ(status.handshake_age_sec, std::nullopt);
  EXPECT_EQ(status.connected_at, std::nullopt);
  EXPECT_TRUE(status.start_ms);
}

TEST_F(SessionTest, EngineThatNeverAnswersIsStopped) {
  engine_script("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600");
  control_answers_ = false;
  timings_.connect_wait = 500ms;  // the connect gives up first; the monitor ends the session later
  testing::internal::CaptureStderr();
  const auto begin = Clock::now();
  EXPECT_EQ(supervisor().start_session(tunnel()), wire::kErrorBackend);
  EXPECT_GE(Clock::now() - begin, 500ms);
  EXPECT_EQ(supervisor().snapshot().state, wire::TunnelState::kConnecting);
  const pid_t pid = read_pid(dir_ + "/pid");
  EXPECT_TRUE(
      eventually([&] { return supervisor().snapshot().state == wire::TunnelState::kDown; }));
  EXPECT_EQ(supervisor().snapshot().error, "backend");
  EXPECT_TRUE(eventually([&] { return !alive(pid); }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrun-helper: sing-box did not come up in time\n");
}

TEST_F(SessionTest, EngineIgnoringSigtermIsKilled) {
  engine_script("echo $$ > \"$(dirname \"$0\")/pid\"; trap '' TERM; while :; do sleep 0.05; done");
  auto& s = supervisor();
  ASSERT_EQ(s.start_session(tunnel()), std::nullopt);
  const pid_t pid = read_pid(dir_ + "/pid");
  const auto begin = Clock::now();
  s.stop_session();
  EXPECT_GE(Clock::now() - begin, timings_.stop_grace);
  EXPECT_FALSE(alive(pid));
}

TEST_F(SessionTest, DisconnectWhileConnecting) {
  engine_script("trap 'sleep 0.3; exit 0' TERM; while :; do sleep 0.05; done");
  control_answers_ = false;
  auto& s = supervisor();
  auto connect = std::async(std::launch::async, [&] { return s.start_session(tunnel()); });
  ASSERT_TRUE(eventually([&] { return s.snapshot().state == wire::TunnelState::kConnecting; }));
  auto disconnect = std::async(std::launch::async, [&] { s.stop_session(); });
  EXPECT_TRUE(eventually([&] { return s.snapshot().state == wire::TunnelState::kDisconnecting; }));
  disconnect.get();
  EXPECT_EQ(connect.get(), wire::kErrorBackend);
  const auto status = s.snapshot();
  EXPECT_EQ(status.state, wire::TunnelState::kDown);
  EXPECT_EQ(status.error, std::nullopt);
  std::this_thread::sleep_for(timings_.engine_come_up_limit +
                              200ms);  // the old monitor writes nothing more
  EXPECT_EQ(s.snapshot(), status);
}

TEST_F(SessionTest, ProbeRetriesUntilFirstSuccess) {
  engine_script("exec sleep 600");
  probe_ok_ = false;
  auto& s = supervisor();
  ASSERT_EQ(s.start_session(tunnel()), std::nullopt);
  EXPECT_TRUE(eventually([&] { return probes_ >= 3; }));
  auto status = s.snapshot();
  EXPECT_EQ(status.handshake_age_sec, std::nullopt);
  EXPECT_EQ(status.first_answer_ms, std::nullopt);
  probe_ok_ = true;
  EXPECT_TRUE(eventually([&] { return s.snapshot().first_answer_ms.has_value(); }));
  const int after_success = probes_;
  std::this_thread::sleep_for(timings_.probe_interval / 2);
  EXPECT_LE(probes_ - after_success, 1);  // now every probe_interval, not every probe_retry
}

TEST_F(SessionTest, BadTotalsLeaveRecordUnchanged) {
  engine_script("exec sleep 600");
  connections_ = false;
  auto& s = supervisor();
  ASSERT_EQ(s.start_session(tunnel()), std::nullopt);
  ASSERT_TRUE(eventually([&] { return s.snapshot().first_answer_ms.has_value(); }));
  EXPECT_EQ(s.snapshot().rx_bytes, 0u);
  EXPECT_EQ(s.snapshot().tx_bytes, 0u);
}

TEST_F(SessionTest, ConcurrentConnectsNeverRunTwoEngines) {
  // Each engine holds a directory while it lives; a second live engine finds it taken.
  engine_script(
      "D=$(dirname \"$0\"); trap 'rmdir \"$D/running\"; exit 0' TERM; "
      "mkdir \"$D/running\" 2>/dev/null || echo overlap >> \"$D/overlap\"; while :; do sleep 0.02; "
      "done");
  auto& s = supervisor();
  std::vector<std::future<std::optional<std::string_view>>> connects;
  for (int i = 0; i < 6; ++i) {
    connects.push_back(std::async(std::launch::async, [&] { return s.start_session(tunnel()); }));
  }
  int up = 0;
  for (auto& c : connects) up += c.get() == std::nullopt ? 1 : 0;
  EXPECT_GE(up, 1);
  s.stop_session();
  EXPECT_FALSE(fs::exists(dir_ + "/overlap"));
  EXPECT_FALSE(fs::exists(dir_ + "/running"));
}

using Events = std::vector<std::string>;

// The block follows an engine started with the kill switch that ends without a disconnect
// (death, replacement by a connect, come-up failure) and goes once a new engine is up with its
// routes in, or at the disconnect.
TEST_F(SessionTest, KillSwitchBlockFollowsTheEngine) {
  engine_script("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600");
  auto& s = supervisor();
  ASSERT_EQ(s.start_session(with(true, true)), std::nullopt);
  EXPECT_EQ(events(), Events{});
  ::kill(read_pid(dir_ + "/pid"), SIGKILL);
  ASSERT_TRUE(eventually([&] { return events() == Events{"hold lan"}; })) << events().size();
  EXPECT_EQ(s.snapshot().state, wire::TunnelState::kDown);

  // The next engine is up but its routes are not in yet: the block stays until they are.
  routed_ = false;
  ::unlink((dir_ + "/pid").c_str());
  ASSERT_EQ(s.start_session(with(true, false)), std::nullopt);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events(), (Events{"hold lan"}));
  routed_ = true;
  EXPECT_TRUE(eventually([&] { return events() == Events{"hold lan", "release"}; }));

  // A connect replacing it holds the block across the hand-over. (The old pid goes first: on a
  // slow machine the new engine may not have written its own yet when the kill below reads it.)
  read_pid(dir_ + "/pid");
  ::unlink((dir_ + "/pid").c_str());
  ASSERT_EQ(s.start_session(with(false, false)), std::nullopt);
  EXPECT_TRUE(eventually([&] { return events().size() == 4; }));
  EXPECT_EQ(events(), (Events{"hold lan", "release", "hold", "release"}));

  // Without the kill switch nothing is held, whatever ends the engine.
  ::kill(read_pid(dir_ + "/pid"), SIGKILL);
  ASSERT_TRUE(eventually([&] { return s.snapshot().state == wire::TunnelState::kDown; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events().size(), 4u);

  // A connect with the kill switch over one without it holds the block across the hand-over too.
  ::unlink((dir_ + "/pid").c_str());
  ASSERT_EQ(s.start_session(with(false, false)), std::nullopt);
  ASSERT_EQ(s.start_session(with(true, true)), std::nullopt);
  EXPECT_TRUE(eventually([&] { return events().size() == 6; }));
  EXPECT_EQ(events(), (Events{"hold lan", "release", "hold", "release", "hold lan", "release"}));
}

// With the armed block: a kill switch connect arms it before its engine starts (and before the
// engine it replaces stops) and routes coming in lift nothing; a death swaps it for the held
// block; a connect without the kill switch holds it across the hand-over and lifts it once its
// routes are in; the disconnect removes it. The engine runs under the block's group.
TEST_F(SessionTest, ArmedBlockFromKillSwitchConnectToDisconnect) {
  engine_script(
      "id -g > \"$(dirname \"$0\")/gid\"; echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600");
  armed_ = true;
  auto& s = supervisor();
  ASSERT_EQ(s.start_session(with(true, false)), std::nullopt);
  // Once up, the resolver's exception goes: the armed table is loaded again without it.
  EXPECT_TRUE(eventually([&] { return events() == Events{"arm", "rearm"}; })) << events().size();
  read_pid(dir_ + "/pid");  // written after the group
  if (::geteuid() == 0) {
    std::ifstream gid(dir_ + "/gid");
    std::string text;
    gid >> text;
    EXPECT_EQ(text, "4243");
  }

  ::kill(read_pid(dir_ + "/pid"), SIGKILL);
  ASSERT_TRUE(eventually([&] {
    return events() == Events{"arm", "rearm", "hold"};
  })) << events().size();

  ::unlink((dir_ + "/pid").c_str());
  ASSERT_EQ(s.start_session(with(true, true)), std::nullopt);
  EXPECT_TRUE(eventually([&] {
    return events() == Events{"arm", "rearm", "hold", "arm lan", "rearm lan"};
  }));

  read_pid(dir_ + "/pid");
  routed_ = false;
  ASSERT_EQ(s.start_session(with(false, false)), std::nullopt);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events(), (Events{"arm", "rearm", "hold", "arm lan", "rearm lan", "hold lan"}));
  routed_ = true;
  EXPECT_TRUE(eventually([&] { return events().size() == 7; }));
  EXPECT_EQ(events().back(), "release");

  ASSERT_TRUE(eventually([&] { return engine_alive(); }));
  ASSERT_EQ(s.start_session(with(true, false)), std::nullopt);
  EXPECT_TRUE(eventually([&] { return events().size() == 9; }));
  EXPECT_EQ(events()[7], "arm over an engine");
  s.stop_session();
  EXPECT_EQ(events().back(), "release");
  EXPECT_EQ(events().size(), 10u);
}

TEST_F(SessionTest, KillSwitchBlockAfterComeUpFailureGoesAtDisconnect) {
  engine_script("exec sleep 600");
  control_answers_ = false;
  auto& s = supervisor();
  EXPECT_EQ(s.start_session(tunnel()), wire::kErrorBackend);
  ASSERT_TRUE(eventually([&] { return events() == Events{"hold"}; }));
  s.stop_session();
  EXPECT_EQ(events(), (Events{"hold", "release"}));
  s.stop_session();  // nothing held: nothing to release
  EXPECT_EQ(events(), (Events{"hold", "release"}));
}

// Nor is a table armed after the shutdown: it would outlive the process.
TEST_F(SessionTest, NoStartAfterShutDown) {
  engine_script("exec sleep 600");
  armed_ = true;
  auto& s = supervisor();
  s.shut_down();
  EXPECT_EQ(s.start_session(tunnel()), wire::kErrorBackend);
  EXPECT_EQ(s.snapshot().state, wire::TunnelState::kDown);
  EXPECT_EQ(events(), Events{});
}

// A kill switch connect whose engine never starts leaves the held block, not the armed one with
// nothing under it; the next connect without the kill switch lifts it once its routes are in.
TEST_F(SessionTest, ArmedBlockWithNoEngineUnderItIsHeld) {
  armed_ = true;
  auto& s = supervisor();
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.start_session(with(true, true)), wire::kErrorBackend);
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(events(), (Events{"arm lan", "hold lan"}));
  engine_script("exec sleep 600");
  ASSERT_EQ(s.start_session(with(false, false)), std::nullopt);
  EXPECT_TRUE(eventually([&] { return events().size() == 3; }));
  EXPECT_EQ(events().back(), "release");
}

TEST(RandomSecret, IsLowerHex) {
  const auto a = random_secret();
  const auto b = random_secret();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(PickFreePort, GivesABindablePort) {
  const auto port = pick_free_port();
  ASSERT_TRUE(port);
  EXPECT_NE(*port, 0);
}

}  // namespace
}  // namespace kestrun::helper
