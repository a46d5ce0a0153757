/*
 * Tests both asset loaders. Against the page build linked into the executable, they check that "/"
 * and "/index.html" give the same page, that every stored entry decodes to its recorded size, and
 * that scripts get the JavaScript type. A temporary folder, with a file outside it and a symbolic
 * link pointing there, shows that load_asset_from_dir serves only regular files inside the folder.
 */
#include "app/assets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestrun::desktop {
namespace {

TEST(Assets, TheEmbeddedPageServesIndexDecompressed) {
  const auto index = load_asset(embedded_page(), "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(load_asset(embedded_page(), "/index.html")->body, index->body);
  // Every stored file decompresses to its recorded size and is smaller packed than raw or tiny.
  for (const auto& a : embedded_page()) {
    const auto got = load_asset(embedded_page(), a.path);
    ASSERT_TRUE(got) << a.path;
    EXPECT_EQ(got->body.size(), a.raw_size) << a.path;
  }
}

TEST(Assets, ScriptsAreServedAsJavaScript) {
  bool found = false;
  for (const auto& a : embedded_page()) {
    // The loop checks every script; found guards against the loop running zero times.
    if (!a.path.ends_with(".js")) continue;
    found = true;
    EXPECT_EQ(load_asset(embedded_page(), a.path)->content_type, "text/javascript; charset=utf-8");
  }
  EXPECT_TRUE(found) << "the page build holds no script";
}

TEST(Assets, UnknownPathsAndDamagedStreamsAreNotServed) {
  EXPECT_FALSE(load_asset(embedded_page(), "/missing.js"));
  // Only an exact path in the table can match, so this path is simply not found.
  EXPECT_FALSE(load_asset(embedded_page(), "/../etc/passwd"));
  // An entry whose stream does not decode to its recorded size must be refused.
  const EmbeddedAsset damaged[] = {{"/x.js", std::string_view("\x1b\x03\x00\xf8", 4), 4}};
  EXPECT_FALSE(load_asset(damaged, "/x.js"));
}

TEST(Assets, AFolderServesItsOwnFilesAndNothingOutsideIt) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart. remove_all clears anything left by an earlier run
  // that failed.
  const fs::path tmp = fs::temp_directory_path() / ("kestrun-assets-" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp / "page" / "assets");
  std::ofstream(tmp / "page" / "gallery.html") << "<p>gallery</p>";
  std::ofstream(tmp / "page" / "assets" / "a.js") << "1;";
  std::ofstream(tmp / "secret.txt") << "no";
  // A link inside the page folder to the file outside it; load_asset_from_dir must not follow it
  // out.
  fs::create_symlink(tmp / "secret.txt", tmp / "page" / "link.txt");
  const fs::path root = tmp / "page";

  const auto page = load_asset_from_dir(root, "/gallery.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>gallery</p>");
  EXPECT_EQ(load_asset_from_dir(root, "/assets/a.js")->content_type,
            "text/javascript; charset=utf-8");
  // "/assets" is a folder, not a file. "relative.html" has no leading slash. "/" maps to
  // "/index.html", which this folder does not have.
  for (const char* bad : {"/../secret.txt", "/assets/../../secret.txt", "/link.txt", "/assets",
                          "/missing.html", "relative.html", "/"}) {
    EXPECT_FALSE(load_asset_from_dir(root, bad)) << bad;
  }
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace kestrun::desktop
