// Every golden engine configuration must be accepted by the engine that will read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support.h"

namespace kestrun::helper::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> golden_files() {
  const char* source = std::getenv("KESTRUN_SOURCE_DIR");
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(std::string(source ? source : ".") +
                                              "/helper/src/singbox/testdata")) {
    if (e.path().extension() == ".json") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void check_all_with(const std::string& engine) {
  const auto files = golden_files();
  ASSERT_EQ(files.size(), 12u);  // three engines, each with the four flag combinations
  for (const auto& file : files) {
    const auto r = run({engine, "check", "-c", file});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
  }
}

TEST(GoldenConfigs, PassTheEngineDoublesCheck) {
  check_all_with(bin_path("kestrun-engine-double"));
}

TEST(GoldenConfigs, PassTheRealEnginesCheck) {
  if (!fs::exists(bin_path("kestrun-sing-box")))
    GTEST_SKIP() << "the real engine is not built here";
  check_all_with(bin_path("kestrun-sing-box"));
}

}  // namespace
}  // namespace kestrun::helper::testing

namespace kestrun::helper::testing {
namespace {

// The helper must run on any machine with a C library: libstdc++ and libgcc are linked in.
TEST(HelperBinary, LinksOnlyTheCLibrary) {
  const auto r = run({"/usr/bin/ldd", bin_path("kestrun-helper")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const bool allowed = line.find("linux-vdso") != std::string::npos ||
                         line.find("libc.so") != std::string::npos ||
                         line.find("ld-linux") != std::string::npos;
    EXPECT_TRUE(allowed) << line;
  }
}

}  // namespace
}  // namespace kestrun::helper::testing
