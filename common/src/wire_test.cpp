/*
 * Tests for the wire format between the desktop and the service: parse_request turns one line of
 * text into a Request, and render_request and render_response write the line back. parse_response
 * reads a line into a Response, and json_string escapes text for it. Parsing is strict: exact
 * command names, no duplicate members, no trailing text, and ports limited to 0..65535. Unknown
 * members are skipped, and member order on input is free. Rendering writes members in a fixed
 * order, so whole lines can be compared as strings. The round-trip test ties the renderers to the
 * parsers, so a change to one side must be matched on the other.
 */
#include "kestrun/wire.h"

// GCC 12 with -fsanitize=address,undefined reports a std::optional<std::string> member of a
// default-constructed Status as maybe uninitialised when it is assigned (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrun::wire {
namespace {

using namespace std::string_literals;

// Base connect line for the tests below. with_port finds its port by the text "51820", so that
// text must appear in the line once and only as the port.
const std::string kWireguard =
    R"({"cmd":"connect","tunnel":{"engine":{"engine":"wireguard","private_key":"k","address":"10.0.0.2",)"
    R"("address6":"","server_public":"p","server":"fr.kestrun.test","port":51820},"allow_lan":true,"kill_switch":false}})";

// Extra top-level members such as "extra" are ignored. Spaces, tabs, CR and LF around the value
// are accepted.
TEST(ParseRequest, ReadsEachCommand) {
  EXPECT_EQ(parse_request(R"({"cmd":"hello"})"), Request{Request::Hello{}});
  EXPECT_EQ(parse_request(R"({"cmd":"status","extra":1})"), Request{Request::Status{}});
  EXPECT_EQ(parse_request(" \t{\"cmd\":\"disconnect\"}\r\n"), Request{Request::Disconnect{}});
  auto connect = parse_request(kWireguard);
  ASSERT_TRUE(connect);
  // std::get throws if the parsed command is not Connect, so the ASSERT above must hold first.
  const auto& tunnel = std::get<Request::Connect>(connect->value).tunnel;
  EXPECT_TRUE(tunnel.allow_lan);
  EXPECT_FALSE(tunnel.kill_switch);
  EXPECT_EQ(std::get<Wireguard>(tunnel.engine),
            (Wireguard{"k", "10.0.0.2", "", "p", "fr.kestrun.test", 51820}));
}

// The "engine" tag comes after the other engine members here, so the parser cannot rely on reading
// the tag first. The unknown member carries nested arrays and objects that must be skipped whole.
TEST(ParseRequest, TagMayStandAnywhere) {
  auto r = parse_request(
      R"({"tunnel":{"kill_switch":true,"allow_lan":false,"engine":{"sni":"s","password":"pw","port":443,)"
      R"("server":"h","engine":"hysteria2","unknown":[1,{"a":2}]}},"cmd":"connect"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<Hysteria2>(std::get<Request::Connect>(r->value).tunnel.engine),
            (Hysteria2{"h", 443, "pw", "s"}));
}

TEST(ParseRequest, ReadsReality) {
  auto r = parse_request(
      R"({"cmd":"connect","tunnel":{"engine":{"engine":"reality","server":"s","port":8443,"uuid":"u",)"
      R"("flow":"","sni":"n","fingerprint":"chrome","public_key":"pk","short_id":"ab"},"allow_lan":false,"kill_switch":true}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<Reality>(std::get<Request::Connect>(r->value).tunnel.engine),
            (Reality{"s", 8443, "u", "", "n", "chrome", "pk", "ab"}));
}

// Replaces the five characters of the port with any text, which may be more than a number. For
// example, 1,"port":2 gives an engine object with two "port" members.
std::string with_port(std::string_view port) {
  std::string text = kWireguard;
  text.replace(text.find("51820"), 5, port);
  return text;
}

// Each case must fail and must also leave a non-empty message in error.
TEST(ParseRequest, RefusesBadLines) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"capitalised cmd", R"({"cmd":"Hello"})"},
      {"no cmd", R"({"command":"hello"})"},
      {"cmd not text", R"({"cmd":1})"},
      {"not an object", R"(["hello"])"},
      {"duplicate cmd", R"({"cmd":"hello","cmd":"hello"})"},
      {"duplicate inside engine", with_port("1,\"port\":2")},
      {"trailing text", R"({"cmd":"hello"} x)"},
      {"two values", R"({"cmd":"hello"}{"cmd":"hello"})"},
      {"bad json", R"({"cmd":"hello")"},
      {"empty", ""},
      {"connect without tunnel", R"({"cmd":"connect"})"},
      {"tunnel lacks kill_switch",
       R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"h","port":1,"password":"p","sni":"s"},"allow_lan":true}})"},
      {"kill_switch not boolean",
       R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"h","port":1,"password":"p","sni":"s"},"allow_lan":true,"kill_switch":1}})"},
      {"unknown engine",
       R"({"cmd":"connect","tunnel":{"engine":{"engine":"openvpn","server":"h","port":1},"allow_lan":true,"kill_switch":true}})"},
      {"engine member missing",
       R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"h","port":1,"password":"p"},"allow_lan":true,"kill_switch":true}})"},
      {"text member as number",
       R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"h","port":1,"password":5,"sni":"s"},"allow_lan":true,"kill_switch":true}})"},
      {"port 70000", with_port("70000")},
      {"port 65536", with_port("65536")},
      {"port negative", with_port("-1")},
      {"port fraction", with_port("80.5")},
      {"port with exponent", with_port("8e1")},
      {"port as text", with_port("\"80\"")},
      {"port beyond 64 bits", with_port("184467440737095516160")},
      {"byte-order mark before the value", "\xEF\xBB\xBF{\"cmd\":\"hello\"}"},
      {"form feed after the value", "{\"cmd\":\"hello\"}\f"},
      {"NUL after the value", "{\"cmd\":\"hello\"}\0 garbage"s},
      {"NUL alone after the value", "{\"cmd\":\"hello\"}\0"s},
      {"NUL inside a text", "{\"cmd\":\"hel\0lo\"}"s},
  };
  for (const auto& [name, text] : cases) {
    std::string error;
    // error is fresh for each case, so an empty message cannot come from an earlier case.
    EXPECT_FALSE(parse_request(text, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  // 65535 passes and 65536 fails above, so the port is checked against the unsigned 16-bit range;
  // 0 is allowed.
  EXPECT_TRUE(parse_request(with_port("65535")));
  EXPECT_TRUE(parse_request(with_port("0")));
  // Only these four whitespace characters are allowed around the value; a form feed after it is
  // refused above.
  EXPECT_TRUE(parse_request(" \t\r\n{\"cmd\":\"hello\"}\r\n\t "));
}

// A default Status renders as state "down", zero counters, and null for every optional member.
// When there is no error, the "error" member is left out entirely rather than written as null.
TEST(RenderResponse, FreshHelloAnswerIsExact) {
  EXPECT_EQ(
      render_response(Response{true, std::nullopt, Status{}}),
      R"({"ok":true,"status":{"version":"0.1.0","protocol":1,"state":"down","rx_bytes":0,)"
      R"("tx_bytes":0,"handshake_age_sec":null,"connected_at":null,"error":null,"start_ms":null,)"
      R"("first_answer_ms":null}})");
  // With no status, the "status" member is left out.
  EXPECT_EQ(render_response(Response{false, std::string(kErrorRequest), std::nullopt}),
            R"({"ok":false,"error":"request"})");
}

// Member order is fixed: ok, then error, then status, and the status members in declaration order.
// rx_bytes at the unsigned 64-bit maximum must be written in full, not as a floating-point value.
TEST(RenderResponse, WritesEveryMemberInOrder) {
  Status s;
  s.state = TunnelState::kUp;
  s.rx_bytes = 18446744073709551615ull;
  s.tx_bytes = 7;
  s.handshake_age_sec = 3;
  s.connected_at = 1700000000123;
  s.error.emplace("backend");
  s.start_ms = 512;
  s.first_answer_ms = 900;
  EXPECT_EQ(
      render_response(Response{false, std::string(kErrorBackend), s}),
      R"({"ok":false,"error":"backend","status":{"version":"0.1.0","protocol":1,"state":"up",)"
      R"("rx_bytes":18446744073709551615,"tx_bytes":7,"handshake_age_sec":3,)"
      R"("connected_at":1700000000123,"error":"backend","start_ms":512,"first_answer_ms":900}})");
}

// Only the quote, the backslash and bytes below 0x20 are escaped. The slash and 0x7f pass through
// as they are.
TEST(JsonString, EscapesExactly) {
  EXPECT_EQ(json_string("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(json_string("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  EXPECT_EQ(json_string(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(json_string("\x1b"), R"("\u001b")");
  EXPECT_EQ(json_string("été 東"), "\"été 東\"");
}

// Checks the escaping against an independent JSON reader. The loop covers every ASCII byte from 1
// up, and the extra text covers two-, three- and four-byte UTF-8.
TEST(JsonString, ReadsBackUnchanged) {
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  all += "é東😀";
  EXPECT_EQ(nlohmann::json::parse(json_string(all)).get<std::string>(), all);
}

TEST(Roundtrip, RequestsAndResponses) {
  const std::vector<Request> requests = {
      {Request::Hello{}},
      {Request::Status{}},
      {Request::Disconnect{}},
      {Request::Connect{Tunnel{Wireguard{"k=", "10.1.1.1", "fd00::2", "p", "s", 1}, true, false}}},
      {Request::Connect{Tunnel{Hysteria2{"s", 443, "pa\"ss\n", "sni"}, false, true}}},
      {Request::Connect{
          Tunnel{Reality{"s", 65535, "u", "", "n", "firefox", "pk", ""}, true, true}}},
  };
  // The rendered line is printed on failure so the mismatch can be seen.
  for (const auto& request : requests) {
    EXPECT_EQ(parse_request(render_request(request)), request) << render_request(request);
  }
  EXPECT_EQ(render_request({Request::Hello{}}), R"({"cmd":"hello"})");
  // The rendered engine members come in the order server, port, password, sni, whatever order they
  // were parsed in. The quote and newline in the password come out as \" and \n.
  EXPECT_EQ(render_request(requests[4]),
            R"({"cmd":"connect","tunnel":{"engine":{"engine":"hysteria2","server":"s","port":443,)"
            R"("password":"pa\"ss\n","sni":"sni"},"allow_lan":false,"kill_switch":true}})");

  Status s;
  s.state = TunnelState::kDisconnecting;
  s.error.emplace("backend");
  s.start_ms = 5;
  // An error text that is none of the kError constants still round-trips, so parse_response takes
  // any text there.
  const Response response{false, "denied", s};
  EXPECT_EQ(parse_response(render_response(response)), response);
  EXPECT_EQ(parse_response(R"({"ok":false,"error":"request"})"),
            (Response{false, "request", std::nullopt}));
}

// A status missing members is refused. The duplicate-member message names the member exactly.
TEST(ParseResponse, RefusesMalformedStatus) {
  std::string error;
  EXPECT_FALSE(parse_response(R"({"ok":true,"status":{"version":"0.1.0"}})", &error));
  EXPECT_FALSE(parse_response(R"({"ok":true,"ok":true})", &error));
  EXPECT_EQ(error, "duplicate member \"ok\"");
  auto fresh = render_response(Response{true, std::nullopt, Status{}});
  auto bad_state = fresh;
  // State names are case-sensitive: "DOWN" is refused.
  bad_state.replace(bad_state.find("down"), 4, "DOWN");
  EXPECT_FALSE(parse_response(bad_state));
  EXPECT_FALSE(parse_response(fresh + "x"));
  // A trailing CR LF is allowed after a response as well, but other trailing text is not.
  EXPECT_TRUE(parse_response(fresh + "\r\n"));
}

}  // namespace
}  // namespace kestrun::wire
