/*
 * Tests helper_request against a ScriptedPeer listening on a per-process socket path, which
 * answers with a fixed text and records the request it received. A parameterised suite checks how
 * the framing of the answer is judged. Single tests check the exact request line for status and
 * connect, a receive timeout, and a missing socket.
 */
#include "helper_client/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/scripted_peer.h"

namespace kestrun::desktop {
namespace {

using testing::ScriptedPeer;

std::filesystem::path socket_path() {
  return std::filesystem::temp_directory_path() /
         ("kestrun-client-test-" + std::to_string(::getpid()) + ".sock");
}

// Pads a minimal response with trailing spaces so the line, counting its line feed, is exactly the
// given length; padded_line(16384) is 16383 bytes of text plus LF.
std::string padded_line(std::size_t total_with_lf) {
  std::string line = R"({"ok":true})";
  line.resize(total_with_lf - 1, ' ');
  return line + "\n";
}

struct FramingCase {
  const char* name;
  std::string answer;
  bool accepted;
  const char* error;  // expected error text when refused (empty: any)
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, JudgesTheAnswerLine) {
  const auto& c = GetParam();
  ScriptedPeer peer(socket_path(), c.answer);
  HelperClientOptions options;
  options.socket_path = socket_path();
  const auto got = helper_request(wire::Request{wire::Request::Hello{}}, options);
  EXPECT_EQ(got.ok(), c.accepted) << (got.ok() ? "accepted" : got.error_text());
  if (!c.accepted && *c.error) {
    EXPECT_EQ(got.error_text(), c.error);
  }
}

const std::string kStatusLine =
    R"({"ok":true,"status":{"version":"0.1.0","protocol":1,"state":"up","rx_bytes":5,"tx_bytes":6,)"
    R"("handshake_age_sec":null,"connected_at":7,"error":null,"start_ms":null,"first_answer_ms":null}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(FramingCase{"exactly_16384_bytes", padded_line(16384), true, ""},
                      FramingCase{"bytes_16385", padded_line(16385), false, "line too long or cut"},
                      FramingCase{"crlf", kStatusLine + "\r\n", true, ""},
                      FramingCase{"no_final_line_feed", kStatusLine, false, "line too long or cut"},
                      FramingCase{"invalid_utf8", "{\"ok\":true,\"error\":\"\xff\"}\n", false,
                                  "not utf-8"},
                      FramingCase{"closed_without_a_byte", "", false, "helper hung up"},
                      FramingCase{"not_a_response", "{\"ok\":1}\n", false, ""},
                      FramingCase{"trailing_text", "{\"ok\":true} x\n", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelperClient, SendsOneCompactLineAndReadsTheStatus) {
  ScriptedPeer peer(socket_path(), kStatusLine + "\n");
  HelperClientOptions options;
  options.socket_path = socket_path();
  const auto got = helper_request(wire::Request{wire::Request::Status{}}, options);
  ASSERT_TRUE(got.ok()) << got.error_text();
  // The exact bytes are compared, so added whitespace or a change of key order in render_request
  // fails this test.
  EXPECT_EQ(peer.last_request(), "{\"cmd\":\"status\"}\n");
  ASSERT_TRUE(got->status);
  EXPECT_EQ(got->status->state, wire::TunnelState::kUp);
  EXPECT_EQ(got->status->rx_bytes, 5u);
  EXPECT_EQ(got->status->connected_at, 7u);
}

TEST(HelperClient, ConnectCarriesTheTunnelInWireOrder) {
  ScriptedPeer peer(socket_path(), "{\"ok\":true}\n");
  HelperClientOptions options;
  options.socket_path = socket_path();
  wire::Tunnel t{wire::Hysteria2{"fr.kestrun.test", 443, "p\"w", ""}, true, false};
  ASSERT_TRUE(helper_request(wire::Request{wire::Request::Connect{t}}, options).ok());
  // The expected text fixes the key order and shows the quote in the password escaped as \".
  EXPECT_EQ(
      peer.last_request(),
      R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"fr.kestrun.test","port":443,)"
      R"("password":"p\"w","sni":""},"allow_lan":true,"kill_switch":false}})"
      "\n");
}

TEST(HelperClient, TimesOutWhenTheHelperNeverAnswers) {
  ScriptedPeer peer(socket_path(), "", ScriptedPeer::Mode::kSilent);
  HelperClientOptions options;
  options.socket_path = socket_path();
  options.receive_timeout = std::chrono::milliseconds(200);
  const auto got = helper_request(wire::Request{wire::Request::Hello{}}, options);
  ASSERT_FALSE(got.ok());
  // With a silent peer, the 200 ms receive timeout surfaces as the errno text for a timed-out
  // read, matched only by substring.
  EXPECT_NE(got.error_text().find("temporarily unavailable"), std::string::npos)
      << got.error_text();
}

TEST(HelperClient, NoHelperIsTheConnectError) {
  HelperClientOptions options;
  options.socket_path = socket_path();
  ::unlink(options.socket_path.c_str());
  const auto got = helper_request(wire::Request{wire::Request::Hello{}}, options);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(), "No such file or directory");
}

}  // namespace
}  // namespace kestrun::desktop
