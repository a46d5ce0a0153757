/*
 * Unit tests of bind_command and run_guarded against a Recorder whose fake Services count and
 * record every outside call. The tests check that refused calls reach no service, that only
 * open_url and set_tray_labels are immediate, and how helper answers map to the page's errors.
 * Other tests cover stats being zeroed unless the tunnel is up, prepare failures being logged,
 * secret names being checked before the data folder, and escaped exceptions turning into
 * "backend". call() binds and then runs on the test thread.
 */
#include "bridge/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace kestrun::desktop {
namespace {

using nlohmann::json;

// Services that count every outside call, so a refused command provably ran nothing.
struct Recorder {
  // Counts every service call except app_data_dir, which dir_calls counts on its own.
  std::atomic<int> calls{0};
  std::atomic<int> dir_calls{0};  // resolving the data folder is part of binding a secret command
  // When empty, the fake helper fails with "Connection refused", which stands for no helper
  // running.
  std::optional<Result<wire::Response>> helper_answer;
  std::vector<std::string> requests;
  Services services() {
    Services s;
    s.helper = [this](const wire::Request& r) -> Result<wire::Response> {
      ++calls;
      // Keeps the rendered request text, so tests can check what was sent.
      requests.push_back(wire::render_request(r));
      if (helper_answer) return *helper_answer;
      return Result<wire::Response>::error("Connection refused");
    };
    s.prepare_helper = [this]() -> Result<bool> {
      ++calls;
      return prepare;
    };
    s.app_data_dir = [this]() -> Result<std::filesystem::path> {
      ++dir_calls;
      return std::filesystem::path("/nonexistent/app");
    };
    s.ping = [this](std::string, std::uint16_t, std::uint64_t) -> std::optional<std::uint64_t> {
      ++calls;
      return 7;
    };
    s.device_name = [this] {
      ++calls;
      return std::string("host \"a\"");
    };
    s.open_url = [this](const std::string&) -> std::optional<std::string> {
      ++calls;
      return std::nullopt;
    };
    s.set_tray_labels = [this](const std::string& o, const std::string& d, const std::string& q) {
      ++calls;
      labels = {o, d, q};
    };
    s.autostart_entry = [this]() -> Result<std::filesystem::path> {
      ++calls;
      return Result<std::filesystem::path>::error("no home directory");
    };
    s.autostart_program = [this]() -> Result<std::string> {
      ++calls;
      return std::string("/x");
    };
    return s;
  }
  // Returned by prepare_helper, and changed between calls in PrepareAnswersBooleanOrBackend.
  Result<bool> prepare = true;
  std::vector<std::string> labels;
};

// name becomes the test's suffix through the generator lambda at the end of the instantiation.
struct RefusalCase {
  const char* name;
  const char* command;
  const char* args;
};

class Refused : public ::testing::TestWithParam<RefusalCase> {};

// Each case must fail to bind with a non-empty error and zero counted calls.
TEST_P(Refused, BeforeAnythingRuns) {
  Recorder rec;
  const auto& c = GetParam();
  const auto bound = bind_command(c.command, json::parse(c.args), rec.services());
  ASSERT_FALSE(bound.ok()) << c.args;
  EXPECT_FALSE(bound.error_text().empty());
  EXPECT_EQ(rec.calls, 0);
}

// A complete hysteria2 record, used wherever tunnel_connect must bind.
constexpr const char* kGoodTunnel =
    R"({"engine":{"engine":"hysteria2","server":"fr.kestrun.test","port":443,"password":"pw","sni":"fr.kestrun.test"},"allow_lan":false,"kill_switch":true})";

// Port 70000 exceeds u16 and 4294967296 exceeds u32. "Tunnel_state" shows that names are
// case-sensitive, and "[1]" is not an object. The tunnel cases are refused inside the tunnel
// decoder.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusalCase{"unknown_command", "tunnel_nuke", "{}"},
        RefusalCase{"case_differs", "Tunnel_state", "{}"},
        RefusalCase{"args_not_object", "tunnel_state", "[1]"},
        RefusalCase{"ping_missing_host", "ping", R"({"port":443,"timeoutMs":100})"},
        RefusalCase{"ping_host_number", "ping", R"({"host":5,"port":443,"timeoutMs":100})"},
        RefusalCase{"ping_port_70000", "ping", R"({"host":"a","port":70000,"timeoutMs":100})"},
        RefusalCase{"ping_port_negative", "ping", R"({"host":"a","port":-1,"timeoutMs":100})"},
        RefusalCase{"ping_port_fraction", "ping", R"({"host":"a","port":44.5,"timeoutMs":100})"},
        RefusalCase{"ping_port_text", "ping", R"({"host":"a","port":"443","timeoutMs":100})"},
        RefusalCase{"ping_timeout_missing", "ping", R"({"host":"a","port":443})"},
        RefusalCase{"ping_timeout_above_u32", "ping",
                    R"({"host":"a","port":443,"timeoutMs":4294967296})"},
        RefusalCase{"secret_get_null_name", "secret_get", R"({"name":null})"},
        RefusalCase{"secret_set_missing_value", "secret_set", R"({"name":"accessKey"})"},
        RefusalCase{"secret_set_value_bool", "secret_set", R"({"name":"accessKey","value":true})"},
        RefusalCase{"open_url_missing", "open_url", "{}"},
        RefusalCase{"tray_labels_missing_quit", "set_tray_labels",
                    R"({"open":"a","disconnect":"b"})"},
        RefusalCase{"tray_labels_quit_number", "set_tray_labels",
                    R"({"open":"a","disconnect":"b","quit":3})"},
        RefusalCase{"tunnel_missing", "tunnel_connect", "{}"},
        RefusalCase{
            "tunnel_port_70000", "tunnel_connect",
            R"({"tunnel":{"engine":{"engine":"hysteria2","server":"s","port":70000,"password":"p","sni":"s"},"allow_lan":false,"kill_switch":false}})"},
        RefusalCase{
            "tunnel_missing_server", "tunnel_connect",
            R"({"tunnel":{"engine":{"engine":"hysteria2","port":443,"password":"p","sni":"s"},"allow_lan":false,"kill_switch":false}})"},
        RefusalCase{
            "tunnel_missing_kill_switch", "tunnel_connect",
            R"({"tunnel":{"engine":{"engine":"hysteria2","server":"s","port":443,"password":"p","sni":"s"},"allow_lan":false}})"},
        RefusalCase{
            "tunnel_unknown_engine", "tunnel_connect",
            R"({"tunnel":{"engine":{"engine":"openvpn","server":"s","port":443},"allow_lan":false,"kill_switch":false}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed bind is recorded as a test failure and also returns "refused", so the caller's
// comparison fails too. Otherwise the command runs on this thread, whatever its immediate flag
// says.
Reply call(Recorder& rec, const char* command, const char* args = "{}") {
  auto bound = bind_command(command, json::parse(args), rec.services());
  EXPECT_TRUE(bound.ok()) << command << ": " << (bound.ok() ? "" : bound.error_text());
  if (!bound) return Reply::error("refused");
  return run_guarded(*bound);
}

// A nullptr argument stands for the tunnel argument built from kGoodTunnel. Binding all fifteen
// must leave calls at 0; the secret commands touch only dir_calls.
TEST(Commands, ImmediateOnlyForTrayLabelsAndOpenUrl) {
  Recorder rec;
  const std::vector<std::pair<const char*, const char*>> all = {
      {"tunnel_prepare", "{}"},
      {"tunnel_connect", nullptr},
      {"tunnel_disconnect", "{}"},
      {"tunnel_state", "{}"},
      {"tunnel_stats", "{}"},
      {"ping", R"({"host":"a","port":1,"timeoutMs":1})"},
      {"device_name", "{}"},
      {"secret_get", R"({"name":"deviceId"})"},
      {"secret_set", R"({"name":"deviceId","value":""})"},
      {"secret_remove", R"({"name":"deviceId"})"},
      {"open_url", R"({"url":"https://x"})"},
      {"set_tray_labels", R"({"open":"a","disconnect":"b","quit":"c"})"},
      {"plugin:autostart|enable", "{}"},
      {"plugin:autostart|disable", "{}"},
      {"plugin:autostart|is_enabled", "{}"}};
  for (const auto& [name, args] : all) {
    const std::string a = args ? args : std::string("{\"tunnel\":") + kGoodTunnel + "}";
    const auto bound = bind_command(name, json::parse(a), rec.services());
    ASSERT_TRUE(bound.ok()) << name << ": " << bound.error_text();
    const bool expect_now =
        std::string(name) == "open_url" || std::string(name) == "set_tray_labels";
    EXPECT_EQ(bound->immediate, expect_now) << name;
  }
  EXPECT_EQ(rec.calls, 0) << "binding alone ran something";
}

// Commands without arguments bind both with JSON null and with unknown members.
TEST(Commands, NoArgumentCommandsAcceptNullAndExtraMembers) {
  Recorder rec;
  EXPECT_TRUE(bind_command("tunnel_state", json(nullptr), rec.services()).ok());
  EXPECT_TRUE(bind_command("tunnel_state", json::parse(R"({"extra":1})"), rec.services()).ok());
}

struct ConnectCase {
  const char* name;
  std::optional<Result<wire::Response>> answer;
  Reply expected;
};

class ConnectAnswer : public ::testing::TestWithParam<ConnectCase> {};

// Only "invalid-config" reaches the page as is; "denied", "backend", no code and no helper all
// become "backend". Each call sends exactly one connect request.
TEST_P(ConnectAnswer, MapsToThePageVocabulary) {
  Recorder rec;
  rec.helper_answer = GetParam().answer;
  const std::string args = std::string("{\"tunnel\":") + kGoodTunnel + "}";
  EXPECT_EQ(call(rec, "tunnel_connect", args.c_str()), GetParam().expected);
  ASSERT_EQ(rec.requests.size(), 1u);
  EXPECT_NE(rec.requests[0].find(R"("cmd":"connect")"), std::string::npos);
}

// Builds a response with a default Status, for the connect cases.
wire::Response answer(bool ok, std::optional<std::string> error) {
  return wire::Response{ok, std::move(error), wire::Status{}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectAnswer,
    ::testing::Values(ConnectCase{"no_helper", std::nullopt, Reply::error("backend")},
                      ConnectCase{"ok", answer(true, std::nullopt), Reply::null()},
                      ConnectCase{"invalid_config", answer(false, "invalid-config"),
                                  Reply::error("invalid-config")},
                      ConnectCase{"backend", answer(false, "backend"), Reply::error("backend")},
                      ConnectCase{"denied", answer(false, "denied"), Reply::error("backend")},
                      ConnectCase{"no_code", answer(false, std::nullopt), Reply::error("backend")}),
    [](const auto& info) { return std::string(info.param.name); });

// tx is rx + 1, so a swap of the two fields would show; for example, rx 500 gives tx 501.
wire::Response status_answer(wire::TunnelState state, std::uint64_t rx,
                             std::optional<std::uint64_t> age, std::optional<std::uint64_t> at) {
  wire::Status s;
  s.state = state;
  s.rx_bytes = rx;
  s.tx_bytes = rx + 1;
  s.handshake_age_sec = age;
  s.connected_at = at;
  return wire::Response{true, std::nullopt, s};
}

// Connecting with counters 500/501 still reports zeros and nulls. Up reports the counters, with an
// absent handshake age as null. A failed response (ok false) reports zeros again.
TEST(Commands, StatsAreRealOnlyWhileUp) {
  Recorder rec;
  rec.helper_answer = status_answer(wire::TunnelState::kConnecting, 500, 3, 9);
  EXPECT_EQ(call(rec, "tunnel_stats").payload,
            R"({"rxBytes":0,"txBytes":0,"handshakeAgeSec":null,"connectedAt":null})");
  rec.helper_answer = status_answer(wire::TunnelState::kUp, 500, std::nullopt, 1700000000123);
  EXPECT_EQ(call(rec, "tunnel_stats").payload,
            R"({"rxBytes":500,"txBytes":501,"handshakeAgeSec":null,"connectedAt":1700000000123})");
  rec.helper_answer = status_answer(wire::TunnelState::kUp, 1, 4, 2);
  EXPECT_EQ(call(rec, "tunnel_stats").payload,
            R"({"rxBytes":1,"txBytes":2,"handshakeAgeSec":4,"connectedAt":2})");
  rec.helper_answer = wire::Response{false, "request", std::nullopt};
  EXPECT_EQ(call(rec, "tunnel_stats").payload,
            R"({"rxBytes":0,"txBytes":0,"handshakeAgeSec":null,"connectedAt":null})");
}

// With no helper, state reads "down" and disconnect still answers null. The request body is
// exactly {"cmd":"disconnect"}.
TEST(Commands, StateAndDisconnectWithoutAHelper) {
  Recorder rec;
  EXPECT_EQ(call(rec, "tunnel_state"), Reply::value("\"down\""));
  EXPECT_EQ(call(rec, "tunnel_disconnect"), Reply::null());
  EXPECT_EQ(rec.requests.back(), R"({"cmd":"disconnect"})");
  rec.helper_answer =
      status_answer(wire::TunnelState::kDisconnecting, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(call(rec, "tunnel_state"), Reply::value("\"disconnecting\""));
}

// A failed prepare prints "kestrun: " plus its text and a newline to stderr, and the page gets
// only "backend".
TEST(Commands, PrepareAnswersBooleanOrBackend) {
  Recorder rec;
  rec.prepare = true;
  EXPECT_EQ(call(rec, "tunnel_prepare"), Reply::value("true"));
  rec.prepare = false;
  EXPECT_EQ(call(rec, "tunnel_prepare"), Reply::value("false"));
  rec.prepare = Result<bool>::error("helper install failed (Some(1))");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call(rec, "tunnel_prepare"), Reply::error("backend"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kestrun: helper install failed (Some(1))\n");
}

// Empty, slash, space, non-ASCII and a 65-character name. Each answers "name" through a bound
// reply, and neither counter moves.
TEST(Commands, SecretNameIsCheckedBeforeTheDataFolder) {
  for (const char* bad : {"", "a/b", "a b", "é",
                          "x1234567890123456789012345678901234567890123456789012345678901234"}) {
    Recorder rec;
    const std::string args = json{{"name", bad}}.dump();
    EXPECT_EQ(call(rec, "secret_get", args.c_str()), Reply::error("name")) << bad;
    EXPECT_EQ(rec.calls + rec.dir_calls, 0) << bad;
  }
}

// The device name's quotes come back escaped. A ping value of 7 gives "7", even with a zero
// timeout. An empty label passes through as is. When autostart_entry fails, is_enabled returns
// that failure's text.
TEST(Commands, SmallAnswers) {
  Recorder rec;
  EXPECT_EQ(call(rec, "device_name"), Reply::value(R"("host \"a\"")"));
  EXPECT_EQ(call(rec, "ping", R"({"host":"fr.kestrun.test","port":443,"timeoutMs":0})"),
            Reply::value("7"));
  EXPECT_EQ(call(rec, "set_tray_labels", R"({"open":"O","disconnect":"","quit":"Q"})"),
            Reply::null());
  EXPECT_EQ(rec.labels, (std::vector<std::string>{"O", "", "Q"}));
  EXPECT_EQ(call(rec, "plugin:autostart|is_enabled"), Reply::error("no home directory"));
}

// The runtime_error's message "boom" is dropped in favour of "backend".
TEST(Commands, AnEscapedExceptionIsBackend) {
  BoundCommand c{false, []() -> Reply { throw std::runtime_error("boom"); }};
  EXPECT_EQ(run_guarded(c), Reply::error("backend"));
}

}  // namespace
}  // namespace kestrun::desktop
