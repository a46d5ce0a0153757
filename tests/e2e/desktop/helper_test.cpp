// The shell's helper client and installation against the real helper, inside the sandbox: the
// fake pkexec (refusal selectable), the fake systemctl, the engine double as the shipped engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "harness.h"
#include "helper_client/client.h"
#include "helper_client/install.h"
#include "helper_client/tunnel.h"

namespace kestrun::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file into a string; a file that cannot be opened, such as a pkexec log the fake
// never wrote, reads as "".
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fake pkexec writes one line per run to pkexec.log here, and refuses while a pkexec-refuse
// file exists.
const fs::path kSandbox = "/run/kestrun-sandbox";

class RealHelper : public ::testing::Test {
 protected:
  // Each test gets its own app folder, laid out with the helper beside an engine, and starts with
  // no pkexec log and no refusal marker, so line counts cover only that test's runs.
  void SetUp() override {
    if (std::getenv("KESTRUN_SANDBOX") == nullptr) GTEST_SKIP() << "runs inside tests/e2e/sandbox";
    const fs::path bin = e2e::bin_dir();
    if (!fs::exists(bin / "kestrun-helper") || !fs::exists(bin / "kestrun-engine-double")) {
      GTEST_SKIP() << "needs build/bin/kestrun-helper and kestrun-engine-double";
    }
    app_ = fs::path("/tmp") / "kestrun-app";
    // copy_file fails on an existing target by default, so files left by an earlier test, such as
    // the script helper, must go first.
    fs::remove_all(app_);
    fs::create_directories(app_);
    fs::copy_file(bin / "kestrun-helper", app_ / "kestrun-helper");
    // The engine double takes the shipped engine's name, which is what the helper installs.
    fs::copy_file(bin / "kestrun-engine-double", app_ / "kestrun-sing-box");
    options_.app_folder = app_;
    options_.uid = ::getuid();
    fs::remove(kSandbox / "pkexec.log");
    fs::remove(kSandbox / "pkexec-refuse");
  }
  std::string pkexec_log() const { return read_file(kSandbox / "pkexec.log"); }

  fs::path app_;
  InstallOptions options_;
};

// The first prepare runs pkexec once, as root, with "install"; once the helper is ready a second
// prepare finds it and leaves the log at one line.
TEST_F(RealHelper, InstallsOnceThenFindsItReady) {
  EXPECT_FALSE(helper_ready(options_));
  const auto first = prepare_helper(options_);
  ASSERT_TRUE(first.ok()) << first.error_text();
  EXPECT_TRUE(*first);
  EXPECT_EQ(pkexec_log(), "uid=0 " + (app_ / "kestrun-helper").string() + " install\n");
  EXPECT_TRUE(helper_ready(options_));

  const auto second = prepare_helper(options_);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(*second);
  const std::string log = pkexec_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "a ready helper ran pkexec again";
}

// Two prepares running concurrently both succeed, yet the log holds one pkexec run, so they share
// a single install.
TEST_F(RealHelper, TwoPreparesAtOnceInstallOnce) {
  Result<bool> first = Result<bool>::error("not run");
  std::thread other([&] { first = prepare_helper(options_); });
  const auto second = prepare_helper(options_);
  other.join();
  ASSERT_TRUE(first.ok()) << first.error_text();
  ASSERT_TRUE(second.ok()) << second.error_text();
  EXPECT_TRUE(*first);
  EXPECT_TRUE(*second);
  const std::string log = pkexec_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Making the installed engine group-writable (0775) is enough for helper_ready to say no; the next
// prepare installs again, taking the log to two lines, and readiness returns.
TEST_F(RealHelper, LoosenedInstalledFilesMakeItInstallAgain) {
  ASSERT_TRUE(*prepare_helper(options_));
  ::chmod("/opt/kestrun-helper/sing-box", 0775);
  EXPECT_FALSE(helper_ready(options_));
  ASSERT_TRUE(*prepare_helper(options_));
  const std::string log = pkexec_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_TRUE(helper_ready(options_)) << "the install put the files right again";
}

TEST_F(RealHelper, RefusalAnswersFalseAndRemovesTheStaging) {
  std::ofstream(kSandbox / "pkexec-refuse") << "";
  ::setenv("APPIMAGE", "", 1);
  const auto got = prepare_helper(options_);
  ::unsetenv("APPIMAGE");
  ASSERT_TRUE(got.ok()) << got.error_text();
  EXPECT_FALSE(*got);
  // The staging folder has a name nobody could guess beforehand; it is gone after the refusal.
  const std::string log = pkexec_log();
  std::smatch m;
  // The captured staging folder must carry at least six characters after its prefix. It must
  // differ from a pid-derived name and no longer exist.
  ASSERT_TRUE(std::regex_match(log, m,
                               std::regex("uid=0 (.*/kestrun-helper-install-[^/]{6,})/"
                                          "kestrun-helper install\n")))
      << log;
  EXPECT_NE(m[1].str(),
            (fs::temp_directory_path() / ("kestrun-helper-install-" + std::to_string(::getpid())))
                .string());
  EXPECT_FALSE(fs::exists(m[1].str()));
}

// A helper script that exits 0 makes the install look successful while nothing answers; prepare
// keeps waiting at least 10 s before giving up with this text.
TEST_F(RealHelper, AnInstallThatNeverBringsTheHelperUpFailsAfterTenSeconds) {
  // A "helper" that succeeds at installing nothing.
  fs::remove(app_ / "kestrun-helper");
  std::ofstream(app_ / "kestrun-helper") << "#!/bin/sh\nexit 0\n";
  fs::permissions(app_ / "kestrun-helper", fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  const auto got = prepare_helper(options_);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(), "the helper did not answer after install");
  EXPECT_GE(took, 10s);
}

// Without the engine the real helper's install exits 1, and that status shows up in the error text
// as "Some(1)".
TEST_F(RealHelper, AFailingInstallReportsItsStatus) {
  fs::remove(app_ / "kestrun-sing-box");  // the real helper refuses to install without its engine
  const auto got = prepare_helper(options_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(), "helper install failed (Some(1))");
}

// Once installed, commands reach the real helper through helper_request. Its state is "down", and
// it rejects this connect as "invalid-config", since the server differs from the sni. Disconnect
// gives null and Hello reports version 0.1.0.
TEST_F(RealHelper, TunnelCommandsSpeakToTheRealHelper) {
  ASSERT_TRUE(*prepare_helper(options_));
  const HelperCall helper = [](const wire::Request& r) { return helper_request(r); };
  EXPECT_EQ(tunnel_state(helper), Reply::value("\"down\""));
  wire::Tunnel refused{wire::Hysteria2{"example.org", 443, "pw", "fr.kestrun.test"}, false, false};
  EXPECT_EQ(tunnel_connect(helper, refused), Reply::error("invalid-config"));
  EXPECT_EQ(tunnel_disconnect(helper), Reply::null());
  const auto hello = helper_request(wire::Request{wire::Request::Hello{}});
  ASSERT_TRUE(hello.ok()) << hello.error_text();
  EXPECT_TRUE(hello->ok);
  EXPECT_EQ(hello->status->version, "0.1.0");
}

}  // namespace
}  // namespace kestrun::desktop
