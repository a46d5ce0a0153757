/*
 * Drives the built double as a child process through the test_support helpers and checks its
 * command line, its configuration check and its control interface from outside. Each test writes a
 * fixture configuration, often mutated, into a TempDir, starts the double with Process, and
 * asserts on its exit status, its log and HTTP exchanges with the port written into
 * external_controller. EachShape runs the full check and serve path for the three fixtures,
 * RefusedShape runs a table of broken configurations through check, and the remaining tests cover
 * the environment-variable test modes, signals and bad command lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kestrun/deployment.h"
#include "test_support.h"

namespace engine_double_test {
namespace {

constexpr const char* kSecret = "3f78333aac5b689d14599ae22b52b813";
// The scheme word, one space, then kSecret; the tests expect this exact header to be accepted, so
// the fixtures' clash_api secret must be kSecret.
constexpr const char* kBearer = "Bearer 3f78333aac5b689d14599ae22b52b813";

// A running double on a fixture, its control interface on a fresh loopback port.
struct Running {
  // free_port() is evaluated for each construction, and the chosen port replaces
  // external_controller, so every running double gets a port of its own. Members are built in
  // declaration order, so dir exists before the body writes into it; process is optional so it can
  // be started only after config.json is written, and it is destroyed before dir.
  explicit Running(const std::string& shape, const std::vector<std::string>& env = {},
                   std::uint16_t control_port = free_port())
      : port(control_port) {
    Json config = fixture(shape);
    config["experimental"]["clash_api"]["external_controller"] =
        "127.0.0.1:" + std::to_string(port);
    write(dir.path() / "config.json", config.dump(2));
    process.emplace(std::vector<std::string>{"run", "-c", (dir.path() / "config.json").string(),
                                             "-D", dir.path().string(), "--disable-color"},
                    dir.path() / "sing-box.log", env);
  }
  TempDir dir;
  std::uint16_t port;
  std::optional<Process> process;
};

// A missing or non-unsigned key records a failure but returns 0 instead of letting get throw, so
// the caller's comparison still runs and the test reports both problems.
std::uint64_t total(const Json& body, const char* key) {
  EXPECT_TRUE(body.is_object() && body.contains(key) && body[key].is_number_unsigned())
      << key << " in " << body.dump();
  return body.is_object() && body.contains(key) ? body[key].get<std::uint64_t>() : 0;
}

class EachShape : public testing::TestWithParam<std::string> {};

// A clean check exits 0 and writes nothing at all to its log.
TEST_P(EachShape, CheckAcceptsTheHelpersConfiguration) {
  TempDir dir;
  Process check({"check", "-c", fixture_path(GetParam()).string()}, dir.path() / "log");
  EXPECT_TRUE(exited_with(check.wait(), 0)) << check.log();
  EXPECT_EQ(check.log(), "");
}

TEST_P(EachShape, ServesTheControlInterfaceUntilSigterm) {
  Running engine(GetParam());
  ASSERT_TRUE(wait_for_control(*engine.process, engine.port)) << engine.process->log();

  // Each variant must be refused: no header, a wrong secret, a lowercase scheme, two spaces
  // (trimming only strips the ends), one extra character, an empty secret and the Basic scheme.
  for (const std::optional<std::string>& authorization :
       {std::optional<std::string>(), std::optional<std::string>("Bearer wrong"),
        std::optional<std::string>(std::string("bearer ") + kSecret),
        std::optional<std::string>(std::string("Bearer  ") + kSecret),
        std::optional<std::string>(std::string(kBearer) + "0"),
        std::optional<std::string>("Bearer "),
        std::optional<std::string>(std::string("Basic ") + kSecret)}) {
    const HttpAnswer answer = http_exchange(engine.port, get("/version", authorization));
    // get() evidently sends HTTP/1.0 by default, and the status line echoes that version.
    EXPECT_EQ(answer.status_line, "HTTP/1.0 401 Unauthorized") << authorization.value_or("(none)");
    EXPECT_TRUE(answer.closed_by_peer);
  }

  const HttpAnswer version = http_exchange(engine.port, get("/version", kBearer));
  EXPECT_EQ(version.status_line, "HTTP/1.0 200 OK");
  EXPECT_TRUE(version.closed_by_peer);
  ASSERT_TRUE(version.body.is_object()) << version.head;
  EXPECT_EQ(version.body.value("version", ""),
            "sing-box " + std::string(kestrun::deployment::kEngineVersion));

  // Two requests in quick succession must still show strictly growing totals; the +1 in
  // next_traffic guarantees this even within the same millisecond.
  const HttpAnswer first = http_exchange(engine.port, get("/connections", kBearer));
  const HttpAnswer second = http_exchange(engine.port, get("/connections", kBearer));
  EXPECT_EQ(first.status, 200);
  EXPECT_TRUE(first.closed_by_peer && second.closed_by_peer);
  EXPECT_GT(total(second.body, "downloadTotal"), total(first.body, "downloadTotal"));
  EXPECT_GT(total(second.body, "uploadTotal"), total(first.body, "uploadTotal"));

  // SIGTERM must end the run with status 0 and leave "SIGTERM received" in the log.
  engine.process->signal(SIGTERM);
  EXPECT_TRUE(exited_with(engine.process->wait(), 0)) << engine.process->log();
  EXPECT_NE(engine.process->log().find("SIGTERM received"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(engine_double, EachShape,
                         testing::Values("wireguard", "hysteria2", "reality"));

// One broken configuration: either a fixture plus an edit, or raw file text. reason only has to
// appear somewhere in the single output line.
struct Refusal {
  std::string name;
  std::string fixture;
  std::function<void(Json&)> change;  // empty: the file holds `raw` instead
  std::string raw;
  std::string reason;  // part of the refusal line
};

// A JSON pointer's last token is a string, so for an array parent it is converted to an index;
// erasing by key would not work on an array.
void erase(Json& config, const std::string& pointer) {
  const Json::json_pointer path(pointer);
  Json& parent = config[path.parent_pointer()];
  if (parent.is_array()) {
    parent.erase(std::stoul(path.back()));
  } else {
    parent.erase(path.back());
  }
}

// json_pointer access through operator[] creates missing intermediate objects, so set can also add
// a key that the fixture lacks.
void set(Json& config, const std::string& pointer, Json value) {
  config[Json::json_pointer(pointer)] = std::move(value);
}

// Every case changes one thing in an otherwise accepted fixture, so the reported reason can only
// come from that change.
std::vector<Refusal> refusals() {
  const Json private_rule = {{"ip_is_private", true}, {"outbound", "direct"}};
  const Json wireguard_endpoints = fixture("wireguard")["endpoints"];
  return {
      {"NotJson", "", nullptr, "{\"dns\": ", "not a JSON document"},
      {"EmptyFile", "", nullptr, "", "not a JSON document"},
      {"ArrayRoot", "", nullptr, "[]", "(root): expected an object"},
      {"MissingClashApi", "hysteria2", [](Json& c) { erase(c, "/experimental/clash_api"); }, "",
       "experimental.clash_api: missing"},
      {"MissingExperimental", "reality", [](Json& c) { erase(c, "/experimental"); }, "",
       "experimental: missing"},
      {"MissingRoute", "wireguard", [](Json& c) { erase(c, "/route"); }, "", "route: missing"},
      {"UnknownRootKey", "hysteria2", [](Json& c) { c["ntp"] = Json::object(); }, "",
       "ntp: unknown key"},
      {"UnknownInboundKey", "reality", [](Json& c) { set(c, "/inbounds/0/stack", "gvisor"); }, "",
       "inbounds[0].stack: unknown key"},
      {"NoInbound", "reality", [](Json& c) { c["inbounds"] = Json::array(); }, "",
       "inbounds: expected exactly one TUN inbound"},
      {"InboundNotTun", "reality", [](Json& c) { set(c, "/inbounds/0/type", "mixed"); }, "",
       "inbounds[0].type"},
      {"StrictRouteText", "hysteria2", [](Json& c) { set(c, "/inbounds/0/strict_route", "true"); },
       "", "inbounds[0].strict_route: expected true or false"},
      {"PortAsText", "hysteria2", [](Json& c) { set(c, "/outbounds/0/server_port", "443"); }, "",
       "outbounds[0].server_port: expected a whole number"},
      {"PortOutOfRange", "reality", [](Json& c) { set(c, "/outbounds/0/server_port", 70000); }, "",
       "outbounds[0].server_port"},
      {"NegativeMtu", "wireguard", [](Json& c) { set(c, "/endpoints/0/mtu", -1); }, "",
       "endpoints[0].mtu"},
      {"FractionalPeerPort", "wireguard",
       [](Json& c) { set(c, "/endpoints/0/peers/0/port", 51820.5); }, "",
       "endpoints[0].peers[0].port"},
      {"MissingFlow", "reality", [](Json& c) { erase(c, "/outbounds/0/flow"); }, "",
       "outbounds[0].flow: missing"},
      {"MissingUtls", "reality", [](Json& c) { erase(c, "/outbounds/0/tls/utls"); }, "",
       "outbounds[0].tls.utls: missing"},
      {"WireguardAsOutbound", "wireguard",
       [](Json& c) {
         // The WireGuard endpoint is moved into outbounds as the first entry and endpoints is
         // removed, so the refusal comes from the outbound type and not from a missing proxy.
         c["outbounds"].insert(c["outbounds"].begin(), c["endpoints"][0]);
         erase(c, "/endpoints");
       },
       "", "unsupported outbound type \"wireguard\""},
      {"NoProxy", "wireguard", [](Json& c) { erase(c, "/endpoints"); }, "",
       "expected exactly one proxy"},
      {"TwoProxies", "hysteria2",
       [wireguard_endpoints](Json& c) {
         // Renaming the copied tag avoids a duplicate-tag refusal, so the proxy count check is
         // what fails.
         c["endpoints"] = wireguard_endpoints;
         set(c, "/endpoints/0/tag", "proxy2");
       },
       "", "expected exactly one proxy"},
      {"EmptyEndpoints", "hysteria2", [](Json& c) { c["endpoints"] = Json::array(); }, "",
       "endpoints: expected exactly one WireGuard endpoint"},
      {"DuplicateTag", "reality", [](Json& c) { set(c, "/outbounds/1/tag", "proxy"); }, "",
       "duplicate tag \"proxy\""},
      {"RouteFinalDirect", "hysteria2", [](Json& c) { set(c, "/route/final", "direct"); }, "",
       "route.final: \"direct\" is not the proxy"},
      {"DnsDetourUnknown", "wireguard", [](Json& c) { set(c, "/dns/servers/0/detour", "tunnel"); },
       "", "dns.servers[0].detour"},
      {"DnsFinalLocal", "reality", [](Json& c) { set(c, "/dns/final", "local"); }, "", "dns.final"},
      {"ResolverRemote", "reality",
       [](Json& c) { set(c, "/route/default_domain_resolver", "remote"); }, "",
       "route.default_domain_resolver"},
      {"MissingSniffRule", "reality", [](Json& c) { erase(c, "/route/rules/0"); }, "",
       "route.rules"},
      {"PrivateRuleWithoutExcludedRanges", "reality",
       [private_rule](Json& c) { c["route"]["rules"].push_back(private_rule); }, "", "route.rules"},
      {"ExcludedRangesWithoutPrivateRule", "hysteria2", [](Json& c) { erase(c, "/route/rules/2"); },
       "", "route.rules"},
      {"ControllerWithoutPort", "wireguard",
       [](Json& c) { set(c, "/experimental/clash_api/external_controller", "127.0.0.1"); }, "",
       "external_controller"},
      {"ControllerHostName", "wireguard",
       [](Json& c) { set(c, "/experimental/clash_api/external_controller", "localhost:9090"); }, "",
       "external_controller"},
      {"ControllerPortZero", "wireguard",
       [](Json& c) { set(c, "/experimental/clash_api/external_controller", "127.0.0.1:0"); }, "",
       "external_controller"},
      {"EmptySecret", "hysteria2", [](Json& c) { set(c, "/experimental/clash_api/secret", ""); },
       "", "experimental.clash_api.secret"},
      {"SecretNumber", "hysteria2", [](Json& c) { set(c, "/experimental/clash_api/secret", 1234); },
       "", "experimental.clash_api.secret"},
  };
}

// Lets gtest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedShape : public testing::TestWithParam<Refusal> {};

// A refusal exits 1 and logs exactly one newline-terminated line that contains the expected
// reason.
TEST_P(RefusedShape, CheckRefusesWithOneLine) {
  const Refusal& refusal = GetParam();
  TempDir dir;
  std::string text = refusal.raw;
  // Cases without a change write raw as the whole file, including the empty file of EmptyFile.
  if (refusal.change) {
    Json config = fixture(refusal.fixture);
    refusal.change(config);
    text = config.dump(2);
  }
  write(dir.path() / "config.json", text);
  Process check({"check", "-c", (dir.path() / "config.json").string()}, dir.path() / "log");
  EXPECT_TRUE(exited_with(check.wait(), 1));
  const std::string log = check.log();
  EXPECT_NE(log.find(refusal.reason), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// The generator uses each name as the test suffix, so names must stay unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(engine_double, RefusedShape, testing::ValuesIn(refusals()),
                         [](const auto& info) { return info.param.name; });

TEST(engine_double, AcceptsEveryConfigurationTheHelpersGoldenFilesHold) {
  // KESTRUN_SOURCE_DIR overrides the compile-time KESTRUN_SOURCE_ROOT, so the golden files can be
  // found outside the build tree.
  const char* source = std::getenv("KESTRUN_SOURCE_DIR");
  const fs::path root = source != nullptr ? fs::path(source) : fs::path(KESTRUN_SOURCE_ROOT);
  const fs::path dir = root / "helper/src/singbox/testdata";
  std::vector<fs::path> files;
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
  }
  // With no golden files present the test is skipped rather than passing vacuously.
  if (files.empty()) GTEST_SKIP() << "no helper configurations in " << dir;
  TempDir scratch;
  for (const fs::path& file : files) {
    Process check({"check", "-c", file.string()}, scratch.path() / "log");
    EXPECT_TRUE(exited_with(check.wait(), 0)) << file << ": " << check.log();
  }
}

// run must apply the same shape check as check: one line naming the missing route, exit 1, and
// nothing listening on the configured port.
TEST(engine_double, RunRefusesAWrongShapeWithoutOpeningTheControlInterface) {
  TempDir dir;
  const std::uint16_t port = free_port();
  Json config = fixture("hysteria2");
  config["experimental"]["clash_api"]["external_controller"] = "127.0.0.1:" + std::to_string(port);
  config.erase("route");
  write(dir.path() / "config.json", config.dump(2));
  Process run({"run", "-c", (dir.path() / "config.json").string(), "-D", dir.path().string(),
               "--disable-color"},
              dir.path() / "sing-box.log");
  EXPECT_TRUE(exited_with(run.wait(), 1));
  const std::string log = run.log();
  EXPECT_NE(log.find("route: missing"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // A negative connect_to result means no listener was ever opened on the port.
  EXPECT_LT(connect_to(port), 0);
}

// SIGINT must end the run with status 0, just like SIGTERM.
TEST(engine_double, SigintEndsItCleanlyToo) {
  Running engine("hysteria2");
  ASSERT_TRUE(wait_for_control(*engine.process, engine.port)) << engine.process->log();
  engine.process->signal(SIGINT);
  EXPECT_TRUE(exited_with(engine.process->wait(), 0)) << engine.process->log();
}

// Every answer, including the errors, must have a JSON body, carry Connection: close and be
// followed by the server closing the socket.
TEST(engine_double, AnswersEachRequestOnceAndCloses) {
  Running engine("reality");
  ASSERT_TRUE(wait_for_control(*engine.process, engine.port)) << engine.process->log();
  // An unknown path without a bearer gets 401 because the secret is checked before the path;
  // non-HTTP input and HTTP/2.0 get 400 with an HTTP/1.1 status line because no accepted version
  // was parsed.
  const struct {
    std::string name;
    std::string request;
    std::string status_line;
  } cases[] = {
      {"HTTP/1.1 is closed too", get("/version", kBearer, "HTTP/1.1"), "HTTP/1.1 200 OK"},
      {"query ignored", get("/connections?interval=1", kBearer), "HTTP/1.0 200 OK"},
      {"header name in any case",
       "GET /version HTTP/1.0\r\nauthorization: " + std::string(kBearer) + "\r\n\r\n",
       "HTTP/1.0 200 OK"},
      {"unknown path", get("/proxies", kBearer), "HTTP/1.0 404 Not Found"},
      {"unknown path without bearer", get("/proxies", std::nullopt), "HTTP/1.0 401 Unauthorized"},
      {"not a GET",
       "DELETE /connections HTTP/1.0\r\nAuthorization: " + std::string(kBearer) + "\r\n\r\n",
       "HTTP/1.0 405 Method Not Allowed"},
      {"not HTTP", "hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"unknown HTTP version", get("/version", kBearer, "HTTP/2.0"), "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = http_exchange(engine.port, c.request);
    EXPECT_EQ(answer.status_line, c.status_line);
    EXPECT_TRUE(answer.closed_by_peer);
    EXPECT_TRUE(answer.body.is_object()) << answer.head;
    EXPECT_NE(answer.head.find("\r\nConnection: close"), std::string::npos) << answer.head;
  }
}

// EXIT_AFTER_MS lets the double serve first and then exit after that long, with status 1 unless
// EXIT_STATUS says otherwise; EXIT_STATUS alone makes it exit at once without opening the control
// interface.
TEST(engine_double, ExitsByItselfWhenAsked) {
  const struct {
    std::vector<std::string> env;
    int status;
    std::chrono::milliseconds not_before;
    bool serves_first;
  } cases[] = {
      {{"KESTRUN_DOUBLE_EXIT_AFTER_MS=300"}, 1, 300ms, true},
      {{"KESTRUN_DOUBLE_EXIT_AFTER_MS=300", "KESTRUN_DOUBLE_EXIT_STATUS=3"}, 3, 300ms, true},
      {{"KESTRUN_DOUBLE_EXIT_AFTER_MS=200", "KESTRUN_DOUBLE_EXIT_STATUS=0"}, 0, 200ms, true},
      {{"KESTRUN_DOUBLE_EXIT_STATUS=7"}, 7, 0ms, false},
  };
  for (const auto& c : cases) {
    // The last variable in each list is distinct per case, so it names the case in failure output.
    SCOPED_TRACE(c.env.back());
    Running engine("wireguard", c.env);
    const auto status = engine.process->wait();
    EXPECT_TRUE(exited_with(status, c.status)) << engine.process->log();
    EXPECT_GE(Clock::now() - engine.process->started(), c.not_before);
    const bool served = engine.process->log().find("control interface on") != std::string::npos;
    EXPECT_EQ(served, c.serves_first) << engine.process->log();
  }
}

// With NO_CONTROL the port stays closed while the process keeps running, and SIGTERM still ends it
// with 0.
TEST(engine_double, NeverOpensTheControlInterfaceWhenAsked) {
  Running engine("hysteria2", {"KESTRUN_DOUBLE_NO_CONTROL=1"});
  ASSERT_TRUE(engine.process->wait_for_log("control interface disabled"));
  EXPECT_LT(connect_to(engine.port), 0);
  EXPECT_TRUE(engine.process->running());
  engine.process->signal(SIGTERM);
  EXPECT_TRUE(exited_with(engine.process->wait(), 0)) << engine.process->log();
}

// The port must only become reachable at least one second after start, and it must then answer
// normally.
TEST(engine_double, OpensTheControlInterfaceLateWhenAsked) {
  Running engine("reality", {"KESTRUN_DOUBLE_CONTROL_DELAY_MS=1000"});
  ASSERT_TRUE(wait_for_control(*engine.process, engine.port)) << engine.process->log();
  EXPECT_GE(Clock::now() - engine.process->started(), 1000ms);
  EXPECT_EQ(http_exchange(engine.port, get("/version", kBearer)).status, 200);
}

// The ignored SIGTERM is logged, the interface keeps answering, and only SIGKILL ends the process,
// which the status reports as death by that signal.
TEST(engine_double, IgnoresSigtermWhenAskedButNotSigkill) {
  Running engine("wireguard", {"KESTRUN_DOUBLE_IGNORE_SIGTERM=1"});
  ASSERT_TRUE(wait_for_control(*engine.process, engine.port)) << engine.process->log();
  engine.process->signal(SIGTERM);
  ASSERT_TRUE(engine.process->wait_for_log("SIGTERM ignored")) << engine.process->log();
  EXPECT_EQ(http_exchange(engine.port, get("/version", kBearer)).status, 200);
  EXPECT_TRUE(engine.process->running());
  engine.process->signal(SIGKILL);
  const auto status = engine.process->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

// The server sleeps after reading the request and before answering, so the measured round trip is
// at least 600 ms.
TEST(engine_double, AnswersSlowlyWhenAsked) {
  Running engine("hysteria2", {"KESTRUN_DOUBLE_SLOW_MS=600"});
  ASSERT_TRUE(wait_for_control(*engine.process, engine.port)) << engine.process->log();
  const auto asked = Clock::now();
  const HttpAnswer answer = http_exchange(engine.port, get("/connections", kBearer));
  EXPECT_GE(Clock::now() - asked, 600ms);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.closed_by_peer);
}

// Each value is malformed for its variable (not a number, negative, above 255, not 0 or 1,
// exponent notation); the double must exit 2 and name the variable, cut at the '=' here.
TEST(engine_double, RefusesMalformedTestModes) {
  for (const std::string variable :
       {"KESTRUN_DOUBLE_SLOW_MS=fast", "KESTRUN_DOUBLE_EXIT_AFTER_MS=-5",
        "KESTRUN_DOUBLE_EXIT_STATUS=256", "KESTRUN_DOUBLE_NO_CONTROL=yes",
        "KESTRUN_DOUBLE_CONTROL_DELAY_MS=1e3", "KESTRUN_DOUBLE_IGNORE_SIGTERM=2"}) {
    SCOPED_TRACE(variable);
    Running engine("reality", {variable});
    EXPECT_TRUE(exited_with(engine.process->wait(), 2));
    EXPECT_NE(engine.process->log().find(variable.substr(0, variable.find('='))), std::string::npos)
        << engine.process->log();
  }
}

// Binding port 0 on loopback lets the kernel pick a free port, getsockname reads it back, and the
// socket keeps listening so the double's own bind on that port fails.
TEST(engine_double, FailsWhenItsControlPortIsTaken) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
  Running engine("hysteria2", {}, ntohs(address.sin_port));
  EXPECT_TRUE(exited_with(engine.process->wait(), 1));
  // The double must exit 1 and report the failure under "start clash api server".
  EXPECT_NE(engine.process->log().find("start clash api server"), std::string::npos)
      << engine.process->log();
  ::close(taken);
}

TEST(engine_double, PrintsAVersionLikeTheEngine) {
  TempDir dir;
  Process version({"version"}, dir.path() / "out");
  EXPECT_TRUE(exited_with(version.wait(), 0));
  const std::string first_line =
      "sing-box version " + std::string(kestrun::deployment::kEngineVersion) + "\n";
  // rfind with start position 0 matches only at the beginning, so this checks that the first line
  // of the output is exactly the engine's version line.
  EXPECT_EQ(version.log().rfind(first_line, 0), 0u) << version.log();
}

TEST(engine_double, RefusesABadCommandLine) {
  TempDir dir;
  const std::string config = fixture_path("reality").string();
  // No arguments, an unknown command, an unknown flag, -c with no value, a repeated -c and a -D
  // directory that does not exist must each exit 1 and explain why.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"start"},
      {"run", "--debug"},
      {"run", "-c"},
      {"check", "-c", config, "-c", config},
      {"check", "-c", config, "-D", (dir.path() / "missing").string()},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(testing::PrintToString(line));
    Process process(line, dir.path() / "log");
    EXPECT_TRUE(exited_with(process.wait(), 1)) << process.log();
    EXPECT_NE(process.log(), "");
  }
}

}  // namespace
}  // namespace engine_double_test
