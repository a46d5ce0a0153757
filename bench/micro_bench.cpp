// The request path without sockets: parsing, validation, answers and configuration rendering.
#include <benchmark/benchmark.h>

#include "kestrun/wire.h"
#include "singbox/config.h"
#include "validation.h"

namespace {

using namespace kestrun;

// A reality connect record with every engine member filled, so parsing and validation touch each
// field; two benchmarks share it.
const std::string kConnect =
    R"({"cmd":"connect","tunnel":{"engine":{"engine":"reality","server":"198.51.100.2","port":443,)"
    R"("uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","flow":"xtls-rprx-vision","sni":"tls.kestrun.test",)"
    R"("fingerprint":"chrome","public_key":"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc","short_id":"0123abcd"},)"
    R"("allow_lan":true,"kill_switch":true}})";

// The smallest request, timing the fixed cost of strict parsing and picking the command.
void ParseStatusRequest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(wire::parse_request(R"({"cmd":"status"})"));
}
BENCHMARK(ParseStatusRequest);

void ParseAndValidateConnect(benchmark::State& state) {
  for (auto _ : state) {
    auto request = wire::parse_request(kConnect);
    // The parse result is dereferenced and taken as Connect unchecked, so kConnect must stay a
    // valid connect record.
    benchmark::DoNotOptimize(
        helper::validate(std::get<wire::Request::Connect>(request->value).tunnel));
  }
}
BENCHMARK(ParseAndValidateConnect);

void RenderStatusAnswer(benchmark::State& state) {
  wire::Status status;
  status.state = wire::TunnelState::kUp;
  status.rx_bytes = 123456789;
  // Filling rx_bytes and connected_at makes the answer carry large numbers and an optional member,
  // not only defaults.
  status.connected_at = 1700000000000;
  for (auto _ : state)
    benchmark::DoNotOptimize(wire::render_response({true, std::nullopt, status}));
}
BENCHMARK(RenderStatusAnswer);

void BuildAndRenderConfig(benchmark::State& state) {
  // Parsed once outside the loop, so only build_config and render_config are timed, with fixed
  // arguments.
  const auto tunnel = std::get<wire::Request::Connect>(wire::parse_request(kConnect)->value).tunnel;
  for (auto _ : state) {
    benchmark::DoNotOptimize(helper::render_config(
        helper::build_config(tunnel, 40000, "00112233445566778899aabbccddeeff")));
  }
}
BENCHMARK(BuildAndRenderConfig);

}  // namespace

// Supplies main, which runs each registered benchmark.
BENCHMARK_MAIN();
