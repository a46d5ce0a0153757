// The kill switch's promise, measured with the real engine: nothing leaves outside the tunnel.
#include <gtest/gtest.h>

#include "leaks.h"
#include "support.h"

namespace kestrun::helper::testing {
namespace {

std::string listing(const std::vector<std::string>& packets) {
  std::string out;
  for (const auto& p : packets) out += "\n  " + p;
  return out;
}

// The engine dies under the user; the page's retries bring a new one up 3 seconds later. With
// the kill switch on, nothing may leave outside the tunnel in between.
TEST(Leak, NothingLeavesWhileAKillSwitchEngineIsDead) {
  KESTRUN_REQUIRE_SANDBOX();
  if (!real_engine_has()) GTEST_SKIP() << "the real engine is not built here";
  const LeakResult r = run_leak_scenario({"engine SIGKILL, page retries", true});
  ASSERT_TRUE(r.ran) << r.failure;
  EXPECT_GE(r.rounds, 5);
  EXPECT_TRUE(r.packets.empty()) << summarize(r.packets) << listing(r.packets);
}

}  // namespace
}  // namespace kestrun::helper::testing
