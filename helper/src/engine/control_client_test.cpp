#include "engine/control_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine/probe.h"
#include "engine/tcp.h"

namespace kestrun::helper {
namespace {

using namespace std::string_literals;

// Each case pairs a whole answer with whether a body should come back; the s-suffixed literals
// keep their embedded NUL bytes, which a plain char pointer would cut off.
TEST(ParseControlAnswer, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"version\":\"x\"}", true},
      {"HTTP/1.1 200 OK\r\n\r\n  [1,2]\n", true},
      {"HTTP/1.1 200 \r\n\r\n1", true},
      {"HTTP/1.1 401 Unauthorized\r\n\r\n{}", false},
      {"HTTP/1.1 2000 OK\r\n\r\n{}", false},
      {"HTTP/1.1 404 Not Found\r\nX: 200 \r\n\r\n{}",
       false},  // " 200 " only counts on the first line
      {"HTTP/1.1 200 OK\r\n\r\nnot json", false},
      {"HTTP/1.1 200 OK\r\n\r\n{} {}", false},
      // The engine's body is read as plain JSON: a repeated member is not a reason to refuse it.
      {"HTTP/1.1 200 OK\r\n\r\n{\"downloadTotal\":1,\"downloadTotal\":2}", true},
      {"HTTP/1.1 200 OK\r\n\r\n\xEF\xBB\xBF{}", false},  // a byte-order mark is not white space
      {"HTTP/1.1 200 OK\r\n\r\n{\"downloadTotal\":5,\"uploadTotal\":7}\0garbage"s,
       false},  // the body goes on past a NUL
      {"HTTP/1.1 200 OK\r\n\r\n{}\0"s, false},
      {"HTTP/1.1 200 OK\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\n{}", false},
      {"HTTP/1.1 200 OK\n\n{}", false},
      {"", false},
  };
  // The answer is streamed into the failure message, so a failing case names itself.
  for (const auto& [answer, ok] : cases)
    EXPECT_EQ(parse_control_answer(answer).has_value(), ok) << answer;
}

TEST(ReadTotals, Table) {
  using json = nlohmann::json;
  const auto totals =
      read_totals(json::parse(R"({"downloadTotal":123,"uploadTotal":45,"connections":[]})"));
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->rx_bytes, 123u);
  EXPECT_EQ(totals->tx_bytes, 45u);
  // 18446744073709551615 is the largest uint64_t (2^64 - 1), so it must still be accepted.
  EXPECT_TRUE(
      read_totals(json::parse(R"({"downloadTotal":18446744073709551615,"uploadTotal":0})")));
  // Each body either lacks a member, holds a negative, fractional, string or null value, or is not
  // an object.
  for (const char* bad :
       {R"({"downloadTotal":1})", R"({"downloadTotal":-1,"uploadTotal":1})",
        R"({"downloadTotal":1.5,"uploadTotal":1})", R"({"downloadTotal":"1","uploadTotal":1})",
        R"([1,2])", R"({"downloadTotal":1,"uploadTotal":null})"}) {
    EXPECT_FALSE(read_totals(json::parse(bad))) << bad;
  }
}

// A one-shot TCP server on 127.0.0.1 that records the request and sends a fixed answer.
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) {
    listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname reads
    // back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread captures `this`, so the server must stay where it was built until the thread has
    // been joined.
    thread_ = std::thread([this, answer = std::move(answer)] {
      Fd conn(::accept(listener_.get(), nullptr, nullptr));
      char buf[4096];
      // Reading stops at the header's end, or when read returns 0 or fails; the answer is sent in
      // either case, with MSG_NOSIGNAL so a client that has already closed raises no SIGPIPE.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(conn.get(), buf, sizeof buf);
        if (n <= 0) break;
        request_.append(buf, static_cast<std::size_t>(n));
      }
      ::send(conn.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    });
  }
  // Each server must get one connection: otherwise accept, and so this join, waits without end.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // The thread is the only writer of request_, so joining first makes the string complete and safe
  // to read.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  Fd listener_;
  std::uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(ControlGet, SendsBearerRequestAndReadsBody) {
  OneShotServer server("HTTP/1.0 200 OK\r\n\r\n{\"downloadTotal\":5,\"uploadTotal\":6}");
  const auto answer = control_get(server.port(), "s3cr3t", "/connections");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["uploadTotal"], 6);
  EXPECT_EQ(server.request(),
            "GET /connections HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cr3t\r\n\r\n");
}

TEST(ControlGet, NoAnswerWhenNothingListens) {
  std::uint16_t port;
  {
    OneShotServer server("HTTP/1.0 200 OK\r\n\r\n{}");
    port = server.port();
    // This call also supplies the one connection the server's thread waits for, so leaving the
    // scope can join it.
    EXPECT_TRUE(control_get(port, "s", "/version"));
  }
  // Once the server is gone, the test expects nothing to listen on the port, and no answer to come
  // back.
  EXPECT_FALSE(control_get(port, "s", "/version"));
}

TEST(Probe, SucceedsOnlyOnHttpAnswer) {
  {
    OneShotServer server("HTTP/1.1 200 OK\r\n\r\nfl=1\n");
    EXPECT_TRUE(probe("127.0.0.1", server.port()));
    EXPECT_EQ(server.request(), "GET /cdn-cgi/trace HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  }
  {
    // The first five bytes differ from "HTTP/", so the probe fails even though an answer arrived.
    OneShotServer server("SSH-2.0-x\r\n");
    EXPECT_FALSE(probe("127.0.0.1", server.port()));
  }
  {
    OneShotServer server("HTTP");  // closes before five bytes
    EXPECT_FALSE(probe("127.0.0.1", server.port()));
  }
}

}  // namespace
}  // namespace kestrun::helper
