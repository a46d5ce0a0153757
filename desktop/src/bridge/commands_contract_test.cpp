// The dispatch table against the command list the page is also tested against: every command binds
// with well-formed arguments, and each argument missing or of another kind is refused before
// binding. The tunnel argument against the tunnel-record samples the page is tested against too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/commands.h"
#include "kestrun/wire.h"

namespace kestrun::desktop {
namespace {

using nlohmann::json;

// KESTRUN_SOURCE_DIR overrides the compiled-in KESTRUN_TEST_SOURCE_DIR. If the file cannot be
// read, json::parse throws on the empty stream and the test fails.
json load_contract(const std::string& file = "shell-commands.json") {
  const char* source = std::getenv("KESTRUN_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : KESTRUN_TEST_SOURCE_DIR) + "/tests/contracts/" +
                   file);
  return json::parse(in);
}

// 443 and 1000 lie within u16 and u32. An argument called "name" gets a valid secret name, and
// every other text argument gets a URL-shaped string.
json good_value(const std::string& kind, const std::string& name) {
  if (kind == "u16") return 443;
  if (kind == "u32") return 1000;
  if (kind == "tunnel") {
    return json::parse(
        R"({"engine":{"engine":"hysteria2","server":"fr.kestrun.test","port":443,"password":"pw","sni":"fr.kestrun.test"},"allow_lan":false,"kill_switch":true})");
  }
  return name == "name" ? "accessKey" : "https://example.test/";
}

// Each list mixes wrong JSON types with numbers just out of range. For u16, -1 and 65536 fall
// outside 0..65535 and 44.5 is a fraction. For u32, 4294967296 is 2^32, one past the maximum. The
// last list serves every remaining kind.
std::vector<json> wrong_values(const std::string& kind) {
  if (kind == "text") return {5, true, nullptr, json::array()};
  if (kind == "u16") return {"443", -1, 65536, 44.5};
  if (kind == "u32") return {"1000", -1, 4294967296LL, 1.5};
  return {"tunnel", 1, json::object()};
}

// Every service except app_data_dir counts, because resolving the data folder is allowed while a
// secret command binds. The return values are inert.
struct Counter {
  int calls = 0;
  Services services() {
    Services s;
    s.helper = [this](const wire::Request&) -> Result<wire::Response> {
      ++calls;
      return Result<wire::Response>::error("unused");
    };
    s.prepare_helper = [this]() -> Result<bool> {
      ++calls;
      return false;
    };
    s.app_data_dir = []() -> Result<std::filesystem::path> {
      return std::filesystem::path("/nonexistent/app");
    };
    s.ping = [this](std::string, std::uint16_t, std::uint64_t) -> std::optional<std::uint64_t> {
      ++calls;
      return std::nullopt;
    };
    s.device_name = [this] {
      ++calls;
      return std::string();
    };
    s.open_url = [this](const std::string&) -> std::optional<std::string> {
      ++calls;
      return std::nullopt;
    };
    s.set_tray_labels = [this](const std::string&, const std::string&, const std::string&) {
      ++calls;
    };
    s.autostart_entry = [this]() -> Result<std::filesystem::path> {
      ++calls;
      return Result<std::filesystem::path>::error("unused");
    };
    s.autostart_program = [this]() -> Result<std::string> {
      ++calls;
      return std::string("/x");
    };
    return s;
  }
};

// Rebuilds {command: {argument: kind}} from the table. nlohmann objects compare as sorted maps, so
// member order in either source does not matter.
TEST(CommandContract, TheRegisteredTableIsTheList) {
  json table = json::object();
  for (const auto& command : command_shapes()) {
    json args = json::object();
    for (const auto& arg : command.args) args[std::string(arg.name)] = arg_kind_name(arg.kind);
    table[std::string(command.name)] = args;
  }
  EXPECT_EQ(table, load_contract());
}

// Binding with good arguments must succeed and must reach no counted service.
TEST(CommandContract, EveryCommandBindsWithWellFormedArguments) {
  const json contract = load_contract();
  ASSERT_FALSE(contract.empty());
  for (const auto& [command, params] : contract.items()) {
    json args = json::object();
    for (const auto& [name, kind] : params.items()) args[name] = good_value(kind, name);
    Counter counter;
    const auto bound = bind_command(command, args, counter.services());
    EXPECT_TRUE(bound.ok()) << command << ": " << (bound.ok() ? "" : bound.error_text());
    EXPECT_EQ(counter.calls, 0) << command << " did work while binding";
  }
}

// For each argument, one variant drops it and the others replace it with each wrong value. Every
// variant must be refused with zero calls. Commands without arguments produce no variants.
TEST(CommandContract, EachArgumentMissingOrOfAnotherKindIsRefused) {
  const json contract = load_contract();
  for (const auto& [command, params] : contract.items()) {
    json good = json::object();
    for (const auto& [name, kind] : params.items()) good[name] = good_value(kind, name);
    for (const auto& [name, kind] : params.items()) {
      std::vector<json> variants;
      json missing = good;
      missing.erase(name);
      variants.push_back(missing);
      for (const auto& wrong : wrong_values(kind)) {
        json changed = good;
        changed[name] = wrong;
        variants.push_back(changed);
      }
      for (const auto& args : variants) {
        Counter counter;
        const auto bound = bind_command(command, args, counter.services());
        EXPECT_FALSE(bound.ok()) << command << " accepted " << args.dump();
        EXPECT_EQ(counter.calls, 0) << command << " ran with " << args.dump();
      }
    }
  }
}

// Three near misses per name: a trailing underscore, a leading space, and the first character
// replaced by X. The ASSERT makes sure that no variant is itself a listed command.
TEST(CommandContract, NamesOutsideTheListAreUnknown) {
  const json contract = load_contract();
  for (const auto& [command, params] : contract.items()) {
    for (const std::string& other : {command + "_", " " + command, "X" + command.substr(1)}) {
      ASSERT_FALSE(contract.contains(other));
      Counter counter;
      const auto bound = bind_command(other, json::object(), counter.services());
      ASSERT_FALSE(bound.ok()) << other;
      EXPECT_EQ(bound.error_text(), "command " + other + " not found");
    }
  }
}

// Each valid sample must be read by read_tunnel, render back to equal JSON, and bind as the tunnel
// argument.
TEST(TunnelRecordContract, ValidRecordsAreReadWhole) {
  const json samples = load_contract("tunnel-records.json");
  ASSERT_FALSE(samples.at("valid").empty());
  for (const auto& sample : samples.at("valid")) {
    SCOPED_TRACE(sample.at("name").get<std::string>());
    std::string why;
    const auto tunnel = wire::read_tunnel(sample.at("record"), &why);
    ASSERT_TRUE(tunnel) << why;
    // Nothing dropped or changed on the way: rendering it gives the record back.
    EXPECT_EQ(json::parse(wire::render_tunnel(*tunnel)), sample.at("record"));
    Counter counter;
    const auto bound =
        bind_command("tunnel_connect", {{"tunnel", sample.at("record")}}, counter.services());
    EXPECT_TRUE(bound.ok()) << (bound.ok() ? "" : bound.error_text());
  }
}

// rfind(prefix, 0) == 0 checks that the error starts with the prefix, so a bad record fails as an
// argument decode inside bind_command.
TEST(TunnelRecordContract, InvalidRecordsAreRefusedBeforeAnythingRuns) {
  const json samples = load_contract("tunnel-records.json");
  ASSERT_FALSE(samples.at("invalid").empty());
  for (const auto& sample : samples.at("invalid")) {
    SCOPED_TRACE(sample.at("name").get<std::string>());
    EXPECT_FALSE(wire::read_tunnel(sample.at("record")));
    Counter counter;
    const auto bound =
        bind_command("tunnel_connect", {{"tunnel", sample.at("record")}}, counter.services());
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error_text().rfind("invalid args `tunnel` for command `tunnel_connect`", 0), 0U)
        << bound.error_text();
    EXPECT_EQ(counter.calls, 0);
  }
}

}  // namespace
}  // namespace kestrun::desktop
