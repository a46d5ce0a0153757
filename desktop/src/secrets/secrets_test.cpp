// The file fall-back, with no Secret Service reachable (the bus address leads nowhere).
#include "secrets/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kestrun::desktop {
namespace {

namespace fs = std::filesystem;

// Each test gets its own data folder under the temporary directory, named after the process id,
// and a bus address that points nowhere, so the secret calls fall back to files.
class SecretFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrun-no-bus", 1);
    dir_ = fs::temp_directory_path() / ("kestrun-secrets-" + std::to_string(::getpid()));
    // Clears whatever an earlier run with the same process id left, so every test starts without a
    // secrets folder.
    fs::remove_all(dir_);
    options_.data_dir = dir_ / "fr.tallowmere.desktop";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Path of the file that holds the secret called `name`, one file per name.
  fs::path file(const std::string& name) const { return options_.data_dir / "secrets" / name; }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
    // private file reads 0600.
    return st.st_mode & 07777;
  }

  fs::path dir_;
  SecretOptions options_;
};

TEST_F(SecretFiles, SetGetRemoveThroughPrivateFiles) {
  const mode_t old = ::umask(0);  // the modes must not depend on the caller's mask
  ASSERT_TRUE(secret_set("accessKey", "KST-AB12-CD34-EF56", options_).ok());
  ::umask(old);
  // With the mask at zero these modes come from the secret code alone: the folder is owner-only
  // and the file is owner read-write.
  EXPECT_EQ(mode_of(options_.data_dir / "secrets"), 0700u);
  EXPECT_EQ(mode_of(file("accessKey")), 0600u);
  std::ifstream in(file("accessKey"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "KST-AB12-CD34-EF56");  // no line feed added

  auto got = secret_get("accessKey", options_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::optional<std::string>("KST-AB12-CD34-EF56"));

  // A shorter value written over a longer one must not leave the old tail behind.
  ASSERT_TRUE(secret_set("accessKey", "short", options_).ok());
  EXPECT_EQ(*secret_get("accessKey", options_), std::optional<std::string>("short"))
      << "file truncated";

  ASSERT_TRUE(secret_remove("accessKey", options_).ok());
  EXPECT_FALSE(fs::exists(file("accessKey")));
  // A removed secret reads as absent, not as an error.
  EXPECT_EQ(*secret_get("accessKey", options_), std::nullopt);
}

TEST_F(SecretFiles, AnOlderFileIsMadePrivate) {
  fs::create_directories(options_.data_dir / "secrets");
  { std::ofstream(file("accessKey")) << "old"; }
  ::chmod(file("accessKey").c_str(), 0644);  // left readable by an older build or another tool
  // Writing over an existing file tightens its mode as well as replacing its content.
  ASSERT_TRUE(secret_set("accessKey", "KST-AB12-CD34-EF56", options_).ok());
  EXPECT_EQ(mode_of(file("accessKey")), 0600u);
}

TEST_F(SecretFiles, NeverStoredIsNull) {
  auto got = secret_get("deviceId", options_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::nullopt);
  // Removing a name that was never stored still succeeds.
  EXPECT_TRUE(secret_remove("deviceId", options_).ok());
}

TEST_F(SecretFiles, ALinkInPlaceOfTheFileIsNotFollowed) {
  fs::create_directories(options_.data_dir / "secrets");
  const fs::path target = dir_ / "elsewhere";
  { std::ofstream(target) << "untouched"; }
  fs::create_symlink(target, file("wgPrivateKey"));
  const auto set = secret_set("wgPrivateKey", "secret", options_);
  // The set fails instead of writing through the link, the target keeps its text, and the get
  // refuses to read through it.
  EXPECT_FALSE(set.ok());
  std::ifstream in(target);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "untouched");
  EXPECT_EQ(*secret_get("wgPrivateKey", options_), std::nullopt) << "read through a link";
}

TEST_F(SecretFiles, ALinkInPlaceOfTheFolderIsNotFollowed) {
  fs::create_directories(options_.data_dir);
  const fs::path target = dir_ / "elsewhere";
  fs::create_directories(target);
  ::chmod(target.c_str(), 0755);
  { std::ofstream(target / "deviceId") << "planted"; }
  fs::create_directory_symlink(target, options_.data_dir / "secrets");

  // With the secrets folder itself a link, set fails, get sees nothing, and remove reports success
  // but leaves the target's file in place.
  EXPECT_FALSE(secret_set("wgPrivateKey", "secret", options_).ok());
  EXPECT_FALSE(fs::exists(target / "wgPrivateKey")) << "the secret went through the link";
  EXPECT_EQ(mode_of(target), 0755u) << "the link's target was made private";
  EXPECT_EQ(*secret_get("deviceId", options_), std::nullopt) << "read through the link";
  EXPECT_TRUE(secret_remove("deviceId", options_).ok());
  EXPECT_TRUE(fs::exists(target / "deviceId")) << "removed through the link";
}

TEST_F(SecretFiles, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  fs::create_directories(options_.data_dir / "secrets");
  { std::ofstream(file("deviceId")) << "theirs"; }
  // Hands the folder to another uid and gid, after which neither a write nor a read is allowed in
  // it.
  ASSERT_EQ(::chown((options_.data_dir / "secrets").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(secret_set("wgPrivateKey", "secret", options_).ok());
  EXPECT_FALSE(fs::exists(file("wgPrivateKey")));
  EXPECT_EQ(*secret_get("deviceId", options_), std::nullopt);
}

TEST_F(SecretFiles, AnUnwritableFolderIsTheFileSystemError) {
  fs::create_directories(dir_);
  { std::ofstream(options_.data_dir) << "a file where the folder should be"; }
  const auto set = secret_set("proxyLinks", "x", options_);
  ASSERT_FALSE(set.ok());
  EXPECT_FALSE(set.error_text().empty());
}

// These environment changes are not undone and stay set for any later test in the same process.
TEST(AppDataDir, FromXdgDataHomeOrHome) {
  ::setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(*app_data_dir(), fs::path("/data/fr.tallowmere.desktop"));
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*app_data_dir(), fs::path("/home/u/.local/share/fr.tallowmere.desktop"));
}

}  // namespace
}  // namespace kestrun::desktop
