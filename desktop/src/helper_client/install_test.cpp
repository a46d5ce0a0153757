/*
 * Tests helper_ready and prepare_helper against a throwaway install folder, an app folder and a
 * fake pkexec script placed first on PATH, with a ScriptedPeer standing in for the helper socket.
 * The fixture needs root so that the install files it writes are owned by root and pass
 * untrusted_path. Environment variables set the fake pkexec's exit status and log file and choose
 * where staging folders may go. Each test can therefore check both the outcome and what was run.
 */
#include "helper_client/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "testing/scripted_peer.h"

namespace kestrun::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedPeer;

// A hello answer; by default from the helper this build ships.
std::string hello_answer(bool ok, std::string_view version = kHelperVersion,
                         unsigned protocol = kProtocolRevision) {
  // Only version and protocol matter for readiness; ok is passed through so that a false answer
  // can be tested too.
  return std::string(R"({"ok":)") + (ok ? "true" : "false") + R"(,"status":{"version":")" +
         std::string(version) + R"(","protocol":)" + std::to_string(protocol) +
         R"(,"state":"down","rx_bytes":0,"tx_bytes":0,"handshake_age_sec":null,"connected_at":null,"error":null,"start_ms":null,"first_answer_ms":null}})"
         "\n";
}

void write(const fs::path& p, const std::string& text, mode_t mode) {
  // The chmod after writing sets the exact mode regardless of the process umask.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  ::chmod(p.c_str(), mode);
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary install folder, app folder and fake pkexec on PATH.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make root-owned install files";
    root_ = fs::temp_directory_path() / ("kestrun-install-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "opt" / "kestrun-helper");
    fs::create_directories(root_ / "app");
    fs::create_directories(root_ / "bin");
    ::chmod((root_ / "opt" / "kestrun-helper").c_str(), 0755);
    write(root_ / "opt" / "kestrun-helper" / "kestrun-helper", "#!/bin/true\n", 0755);
    write(root_ / "opt" / "kestrun-helper" / "sing-box", "#!/bin/true\n", 0755);
    // The users file lists uid 0 and 1001, the uid that options_ uses below.
    write(root_ / "opt" / "kestrun-helper" / "users", "0\n1001\n", 0644);
    write(root_ / "app" / "kestrun-helper", "#!/bin/true\n", 0755);
    // The shipped engine gets mode 0751 so the staged copy's mode can be told apart from the
    // helper's 0755 in the log.
    write(root_ / "app" / "kestrun-sing-box", "#!/bin/true\n", 0751);
    // Records its arguments and whether a staged copy sat beside the program, then exits as told.
    write(root_ / "bin" / "pkexec",
          "#!/bin/sh\n"
          "echo \"$*\" >> \"$FAKE_PKEXEC_LOG\"\n"
          "d=$(dirname \"$1\")\n"
          "case \"$d\" in *kestrun-helper-install-*) echo \"staged $(stat -c %a \"$d\") $(stat -c "
          "%a \"$1\") $(stat -c %a \"$d/kestrun-sing-box\")\" >> \"$FAKE_PKEXEC_LOG\" ;; esac\n"
          "[ \"$FAKE_PKEXEC_STATUS\" = signal ] && kill -9 $$\n"
          "exit \"$FAKE_PKEXEC_STATUS\"\n",
          0755);
    // PATH is saved so TearDown can restore it after the fake pkexec folder is put in front.
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    ::setenv("FAKE_PKEXEC_LOG", (root_ / "pkexec.log").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
    ::unsetenv("APPIMAGE");
    options_.client.socket_path = (root_ / "helper.sock").string();
    options_.install_dir = root_ / "opt" / "kestrun-helper";
    options_.app_folder = root_ / "app";
    options_.uid = 1001;
    // A short wait_total keeps the no-answer case to about 600 ms, 12 polls of 50 ms.
    options_.wait_total = std::chrono::milliseconds(600);
    options_.wait_step = std::chrono::milliseconds(50);
  }
  void TearDown() override {
    if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("APPIMAGE");
    ::unsetenv("TMPDIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(root_);
  }
  std::string pkexec_log() const { return read(root_ / "pkexec.log"); }
  // What is left in the folders a staging folder could be made in.
  std::set<std::string> left_in_staging_folders() const {
    // Full paths are collected so a test can compare against the exact planted folder.
    std::set<std::string> names;
    for (const auto& dir : {root_ / "tmp", root_ / "run"})
      for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().string());
    return names;
  }

  fs::path root_;
  std::string old_path_;
  InstallOptions options_;
};

TEST_F(Install, ReadinessRules) {
  const fs::path dir = options_.install_dir;
  struct Case {
    const char* name;
    std::string answer;
    std::function<void()> spoil;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"all_good", hello_answer(true), [] {}, true},
      {"ok_false_but_current", hello_answer(false), [] {}, true},
      {"other_version", hello_answer(true, "0.0.9"), [] {}, false},
      {"protocol_2", hello_answer(true, kHelperVersion, kProtocolRevision + 1), [] {}, false},
      {"no_status", "{\"ok\":true}\n", [] {}, false},
      {"engine_is_a_link", hello_answer(true),
       [&] {
         fs::remove(dir / "sing-box");
         fs::create_symlink(dir / "kestrun-helper", dir / "sing-box");
       },
       false},
      {"engine_owned_by_a_user", hello_answer(true),
       [&] { (void)!::chown((dir / "sing-box").c_str(), 1000, 0); }, false},
      {"helper_group_writable", hello_answer(true),
       [&] { ::chmod((dir / "kestrun-helper").c_str(), 0775); }, false},
      {"folder_other_writable", hello_answer(true), [&] { ::chmod(dir.c_str(), 0757); }, false},
      {"engine_missing", hello_answer(true), [&] { fs::remove(dir / "sing-box"); }, false},
      {"user_not_listed", hello_answer(true),
       [&] { write(dir / "users", "0\n1000\n10010\n", 0644); }, false},
      {"users_file_loose", hello_answer(true), [&] { ::chmod((dir / "users").c_str(), 0666); },
       false},
  };
  // Each case rebuilds the fixture from scratch so one case's spoiling cannot leak into the next.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    SCOPED_TRACE(c.name);
    c.spoil();
    // The peer is made after spoil and answers with this case's hello.
    ScriptedPeer peer(options_.client.socket_path, c.answer);
    EXPECT_EQ(helper_ready(options_), c.ready) << c.name;
  }
}

TEST_F(Install, RootNeedsNoListing) {
  // An empty users file refuses uid 1001, but root passes without any listing.
  write(options_.install_dir / "users", "", 0644);
  ScriptedPeer peer(options_.client.socket_path, hello_answer(true));
  EXPECT_FALSE(helper_ready(options_));
  options_.uid = 0;
  EXPECT_TRUE(helper_ready(options_));
}

// The helper is judged against the version this build was made with, not a fixed one: after a
// version bump the helper carrying the new version is current and the old one is stale.
TEST(HelperCurrent, FollowsTheBuiltVersion) {
  wire::Status status;
  // A default Status is current, so its default version and protocol equal the built ones.
  EXPECT_TRUE(helper_current(status));
  status.version = "2.0.0";
  EXPECT_FALSE(helper_current(status));
  EXPECT_TRUE(helper_current(status, "2.0.0", kProtocolRevision));
  status.version = "0.1.0";
  EXPECT_FALSE(helper_current(status, "2.0.0", kProtocolRevision));
  status.version = "2.0.0";
  status.protocol = kProtocolRevision + 1;
  EXPECT_FALSE(helper_current(status, "2.0.0", kProtocolRevision));
}

TEST_F(Install, AReadyHelperRunsNoPkexec) {
  ScriptedPeer peer(options_.client.socket_path, hello_answer(true));
  ::setenv("APPIMAGE", "", 1);
  const auto got = prepare_helper(options_);
  ASSERT_TRUE(got.ok()) << got.error_text();
  EXPECT_TRUE(*got);
  EXPECT_EQ(pkexec_log(), "");
  EXPECT_TRUE(left_in_staging_folders().empty());
}

TEST_F(Install, PkexecOutcomes) {
  struct Case {
    const char* status;
    bool ok;
    bool value;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"126", true, false, ""},
      {"1", false, false, "helper install failed (Some(1))"},
      {"3", false, false, "helper install failed (Some(3))"},
      {"signal", false, false, "helper install failed (None)"},
      {"0", false, false, "the helper did not answer after install"},
  };
  for (const auto& c : cases) {
    ::setenv("FAKE_PKEXEC_STATUS", c.status, 1);
    fs::remove(root_ / "pkexec.log");
    // No peer exists here, so helper_ready is false both before and after pkexec; exit 0 therefore
    // ends in the polling timeout.
    const auto got = prepare_helper(options_);  // no helper answers at all
    ASSERT_EQ(got.ok(), c.ok) << c.status;
    if (c.ok)
      EXPECT_EQ(*got, c.value) << c.status;
    else
      EXPECT_EQ(got.error_text(), c.error) << c.status;
    // Without APPIMAGE the shipped helper is run in place, so the log names the app folder's copy.
    EXPECT_EQ(pkexec_log(), (root_ / "app" / "kestrun-helper").string() + " install\n") << c.status;
  }
}

TEST_F(Install, AppImageStagesCopiesAndRemovesThem) {
  // Another user made the name an older shell used, and a link where its files would go.
  const fs::path planted = root_ / "tmp" / ("kestrun-helper-install-" + std::to_string(::getpid()));
  fs::create_directories(planted);
  write(planted / "kestrun-sing-box", "theirs", 0777);
  fs::create_symlink(root_ / "app" / "kestrun-helper", planted / "kestrun-helper");
  ::setenv("APPIMAGE", "", 1);
  ::setenv("FAKE_PKEXEC_STATUS", "126", 1);
  const auto got = prepare_helper(options_);
  ASSERT_TRUE(got.ok()) << got.error_text();
  EXPECT_FALSE(*got);
  // Staged in a folder of a fresh, unguessable name in the runtime folder, private to the user.
  const std::string prefix = (root_ / "run" / "kestrun-helper-install-").string();
  const std::string log = pkexec_log();
  // The log's first line starts with the staged program path in the runtime folder.
  ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
  const std::string staged = log.substr(0, log.find(' '));
  EXPECT_EQ(fs::path(staged).filename(), "kestrun-helper");
  // mkdtemp replaces the six X with as many characters, so the folder name keeps the template's
  // length.
  EXPECT_EQ(fs::path(staged).parent_path().filename().string().size(),
            std::string("kestrun-helper-install-XXXXXX").size());
  // The second log line shows the staging folder at 700 and both copies keeping their shipped
  // modes, 755 and 751.
  EXPECT_EQ(log.substr(log.find('\n') + 1), "staged 700 755 751\n");
  // Removed after, and the planted folder left as it was.
  EXPECT_EQ(left_in_staging_folders(), (std::set<std::string>{planted.string()}));
  EXPECT_EQ(read(planted / "kestrun-sing-box"), "theirs");
  EXPECT_TRUE(fs::is_symlink(planted / "kestrun-helper"));
}

TEST_F(Install, StagesInTheTemporaryFolderWithoutARuntimeFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("APPIMAGE", "", 1);
  ::setenv("FAKE_PKEXEC_STATUS", "126", 1);
  ASSERT_TRUE(prepare_helper(options_).ok());
  // Without XDG_RUNTIME_DIR, staging falls back to TMPDIR.
  EXPECT_EQ(pkexec_log().rfind((root_ / "tmp" / "kestrun-helper-install-").string(), 0), 0u)
      << pkexec_log();
  EXPECT_TRUE(left_in_staging_folders().empty());
}

TEST_F(Install, MissingShippedFilesAndPkexec) {
  fs::remove(root_ / "app" / "kestrun-helper");
  // Without APPIMAGE only the helper is located, so its absence is the error.
  auto got = prepare_helper(options_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(),
            (root_ / "app" / "kestrun-helper").string() + " is missing from the app");

  write(root_ / "app" / "kestrun-helper", "", 0755);
  fs::remove(root_ / "app" / "kestrun-sing-box");
  ::setenv("APPIMAGE", "/x.AppImage", 1);
  // With APPIMAGE set the engine is looked up too; its absence fails after the staging folder was
  // made, and the check below shows that folder was still removed.
  got = prepare_helper(options_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(),
            (root_ / "app" / "kestrun-sing-box").string() + " is missing from the app");
  EXPECT_TRUE(left_in_staging_folders().empty());

  ::unsetenv("APPIMAGE");
  ::setenv("PATH", "/nonexistent", 1);
  got = prepare_helper(options_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(), "pkexec: No such file or directory");
}

}  // namespace
}  // namespace kestrun::desktop
