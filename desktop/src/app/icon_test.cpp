/*
 * Checks that every embedded icon size decodes as a square PNG of that size, and that
 * write_icon_theme lays out the theme folder with 0644 files. It also checks that a second write
 * keeps good files, repairs a damaged one, and reports a folder it cannot create. The IconTheme
 * fixture gives each test a folder in the temp directory named by process id, emptied before and
 * after the test.
 */
#include "app/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace kestrun::desktop {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns 0 when stat fails. A file left untouched keeps its inode, so the second-start test
// compares inodes to tell a kept file from a rewritten one.
ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class IconTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs apart, and the removal clears whatever a crashed
    // earlier run left behind.
    dir_ = fs::temp_directory_path() / ("kestrun-icon-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file(int size) const {
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    return dir_ / "hicolor" / square / "apps" / "fr.tallowmere.desktop.png";
  }
  fs::path dir_;
};

TEST(Icon, EmbedsASquarePngAtEverySizeTraysAndWindowListsAskFor) {
  const std::vector<int> sizes = icon_sizes();
  for (const int wanted : {16, 22, 24, 32, 48, 64, 128})
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
  for (const int size : sizes) {
    const std::string png = icon_png(size);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                        png.size(), nullptr))
        << size;
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr)) << size;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size);
    // The pixbuf belongs to the loader, so unreferencing the loader releases both.
    g_object_unref(loader);
  }
  // 17 pixels is not an embedded size, so no PNG comes back.
  EXPECT_TRUE(icon_png(17).empty());
}

TEST_F(IconTheme, HoldsEverySizeWhereHostsLookAndTheUnthemedCopy) {
  ASSERT_TRUE(write_icon_theme(dir_).ok());
  for (const int size : icon_sizes()) EXPECT_EQ(read(file(size)), icon_png(size)) << size;
  EXPECT_EQ(read(dir_ / "fr.tallowmere.desktop.png"), icon_png(64));
  // Masking with perms::all drops the file-type bits, leaving only the 0644 mode to compare.
  EXPECT_EQ(fs::status(file(22)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(IconTheme, ASecondStartLeavesGoodFilesAloneAndRepairsADamagedOne) {
  ASSERT_TRUE(write_icon_theme(dir_).ok());
  const ino_t kept = inode(file(48));
  // Corrupts one size after a good write; the next write must restore it and leave the 48-pixel
  // file's inode unchanged.
  std::ofstream(file(22), std::ios::binary | std::ios::trunc) << "not a png";
  ASSERT_TRUE(write_icon_theme(dir_).ok());
  EXPECT_EQ(inode(file(48)), kept);
  EXPECT_EQ(read(file(22)), icon_png(22));
}

TEST_F(IconTheme, AFolderThatCannotBeMadeIsReported) {
  fs::create_directories(dir_.parent_path());
  // A regular file where the folder belongs makes the folder impossible to create; the error text
  // must name that path.
  std::ofstream(dir_) << "a file where the folder should be";
  const auto written = write_icon_theme(dir_);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error_text().find(dir_.string()), std::string::npos) << written.error_text();
  fs::remove(dir_);
}

}  // namespace
}  // namespace kestrun::desktop
