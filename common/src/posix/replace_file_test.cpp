#include "kestrun/posix/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrun::posix {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrun-replace-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = dir_ + "/file";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string content(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename());
    return found;
  }

  std::string dir_;
  std::string path_;
};

// The new file has exactly the mode asked for, whatever the umask and the old file's bits, and a
// descriptor opened on the old file keeps reading the old one.
TEST_F(ReplaceFile, NewFileWithExactlyTheModeOverTheOld) {
  std::ofstream(path_) << "old";
  ::chmod(path_.c_str(), 0666);
  const int held = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const mode_t umask_before = ::umask(0077);
  const int error = replace_file(path_, "new text", 0644);
  ::umask(umask_before);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(content(path_), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  char old[8] = {};
  EXPECT_EQ(::read(held, old, sizeof old), 3);
  EXPECT_STREQ(old, "old");
  ::close(held);
  EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// A failed fill leaves the old file as it was and nothing beside it.
TEST_F(ReplaceFile, FailedFillKeepsTheOldFileAndLeavesNothingBeside) {
  std::ofstream(path_) << "old";
  EXPECT_EQ(replace_file_with(path_, 0600, std::nullopt, [](int) { return EIO; }), EIO);
  EXPECT_EQ(content(path_), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

TEST_F(ReplaceFile, MissingFolderIsItsErrno) {
  EXPECT_EQ(replace_file(dir_ + "/none/file", "x", 0600), ENOENT);
}

TEST_F(ReplaceFile, GivenOwnerWithTheMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ASSERT_EQ(replace_file(path_, "x", 0640, FileOwner{4242, 4343}), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace kestrun::posix
