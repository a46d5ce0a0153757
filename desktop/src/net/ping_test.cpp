/*
 * Tests ping against a loopback listener on a port the kernel chooses. It checks that an allowed
 * target is timed and really connected, and that a refused host or port 0 leaves no connection. It
 * also checks that a closed port gives nullopt and that the default predicate follows the
 * deployment allow-list.
 */
#include "net/ping.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kestrun/deployment.h"

namespace kestrun::desktop {
namespace {

// A loopback listener that can tell whether anyone connected.
struct Listener {
  // Non-blocking, so accept in someone_connected returns at once when no connection is pending
  // instead of waiting for one.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads back the one it
    // chose.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  bool someone_connected() {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return false;
    ::close(c);
    return true;
  }
};

TEST(Ping, MeasuresAnAllowedTarget) {
  Listener l;
  const auto ms =
      ping("LOCALHOST", l.port, 4000, [](const std::string& h) { return h == "localhost"; });
  ASSERT_TRUE(ms);
  EXPECT_LT(*ms, 4000u);
  EXPECT_TRUE(l.someone_connected());
}

TEST(Ping, OutsideTheAllowListSendsNothing) {
  Listener l;
  EXPECT_FALSE(ping("127.0.0.1", l.port, 4000, [](const std::string&) { return false; }));
  EXPECT_FALSE(l.someone_connected());
  EXPECT_FALSE(ping("localhost", 0, 4000, [](const std::string&) { return true; }));
}

TEST(Ping, RefusedIsNull) {
  std::uint16_t port;
  {
    // The listener is closed at the end of this scope, so a connect to the port it had is refused.
    Listener l;
    port = l.port;
  }
  EXPECT_FALSE(ping("localhost", port, 1000, [](const std::string&) { return true; }));
}

TEST(Ping, TheDeploymentAllowList) {
  namespace d = deployment;
  EXPECT_TRUE(ping_target_allowed(std::string(d::kPlaces[0].host)));
  EXPECT_TRUE(ping_target_allowed(std::string(d::kPlaces[2].ipv4)));
  EXPECT_TRUE(ping_target_allowed("api." + std::string(d::kServiceDomain)));
  EXPECT_FALSE(ping_target_allowed("1.1.1.1"));
  EXPECT_FALSE(ping_target_allowed("evil" + std::string(d::kServiceDomain)));
  EXPECT_FALSE(ping_target_allowed("localhost"));
}

}  // namespace
}  // namespace kestrun::desktop
