// Every golden engine configuration must be accepted by the engine that will read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support.h"

namespace kestrun::helper::testing {
namespace {

namespace fs = std::filesystem;

// Also called while the tests are listed, before any test environment is set.
std::vector<std::string> golden_files() {
  const char* source = std::getenv("KESTRUN_SOURCE_DIR");
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(
           std::string(source ? source : KESTRUN_SOURCE_ROOT) + "/helper/src/singbox/testdata",
           ec)) {
    if (e.path().extension() == ".json") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(GoldenConfigs, AreTwelve) {
  EXPECT_EQ(golden_files().size(), 12u);  // three engines, each with the four flag combinations
}

TEST(GoldenConfigs, PassTheEngineDoublesCheck) {
  for (const auto& file : golden_files()) {
    const auto r = run({bin_path("kestrun-engine-double"), "check", "-c", file});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
  }
}

class RealEngineCheck : public ::testing::TestWithParam<std::string> {};

// A file for a feature this engine was built without must fail with the engine's own reason, and
// then counts as skipped, never as passed.
TEST_P(RealEngineCheck, AcceptsTheGoldenFile) {
  if (!real_engine_has()) GTEST_SKIP() << "the real engine is not built here";
  const std::string& file = GetParam();
  const auto r = run({bin_path("kestrun-sing-box"), "check", "-c", file});
  const bool wireguard = fs::path(file).filename().string().rfind("wireguard", 0) == 0;
  if (wireguard && !real_engine_has("with_wireguard")) {
    ASSERT_NE(r.status, 0) << file;
    ASSERT_NE((r.out + r.err).find("WireGuard is not included in this build"), std::string::npos)
        << r.out << r.err;
    GTEST_SKIP() << "this engine is built without WireGuard (the Go module proxy refuses its "
                    "module): "
                 << fs::path(file).filename().string();
  }
  EXPECT_EQ(r.status, 0) << file << ": " << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Golden, RealEngineCheck, ::testing::ValuesIn(golden_files()),
                         [](const auto& info) {
                           std::string name = fs::path(info.param).stem().string();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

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
