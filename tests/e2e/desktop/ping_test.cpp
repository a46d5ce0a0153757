// `ping` against the sandbox's world: the places' latency targets answer on port 443.
#include "net/ping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "kestrun/deployment.h"

namespace kestrun::desktop {
namespace {

using namespace std::chrono_literals;
namespace d = deployment;

class WorldPing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KESTRUN_WORLD_PID") == nullptr)
      GTEST_SKIP() << "runs inside the sandbox with --world";
  }
};

TEST_F(WorldPing, AnAllowedPlaceAnswers) {
  for (const auto& place : d::kPlaces) {
    EXPECT_TRUE(ping(std::string(place.host), 443, 4000)) << place.host;
    EXPECT_TRUE(ping(std::string(place.ipv4), 443, 4000)) << place.ipv4;
  }
  EXPECT_FALSE(ping(std::string(d::kPlaces[0].host), 0, 4000));
}

TEST_F(WorldPing, AReachableHostOutsideTheListIsNeverProbed) {
  // The world's API address listens on 443 too, but only under its allowed names.
  EXPECT_FALSE(ping("203.0.113.20", 443, 4000));
}

// Probes into a port whose packets the client side drops, so only the time-out ends them.
TEST_F(WorldPing, TimeOutsAreClamped) {
  ASSERT_EQ(std::system("iptables -A OUTPUT -p tcp --dport 9 -j DROP"), 0);
  const std::string host(d::kPlaces[0].ipv4);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ping(host, 9, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms)
      << "a time-out of 0 still waits 100 ms";

  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ping(host, 9, 60000));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 30s) << "60000 ms is limited to 10 s";
}

}  // namespace
}  // namespace kestrun::desktop
