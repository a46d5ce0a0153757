// One fuzzer over the request path: a line as the socket delivers it, parsed as a Request; a
// connect is validated and its engine configuration built and rendered. Properties checked:
// nothing crashes, rendered requests and answers read back equal, and the rendered configuration
// is JSON that reads back as the value it was rendered from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "kestrun/framing.h"
#include "kestrun/wire.h"
#include "singbox/config.h"
#include "validation.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrun;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (size >= framing::kMaxLine || !framing::valid_utf8(line)) return 0;  // the reader stops these

  const auto request = wire::parse_request(line);
  if (!request) return 0;
  require(wire::parse_request(wire::render_request(*request)) == *request);

  const auto* connect = std::get_if<wire::Request::Connect>(&request->value);
  if (!connect) return 0;
  const auto label = helper::validate(connect->tunnel);

  wire::Status status;
  if (label) status.error = std::string(*label);
  const wire::Response response{label.has_value(), status.error, status};
  require(wire::parse_response(wire::render_response(response)) == response);

  // Rendering must hold for any parsed tunnel, validated or not.
  const nlohmann::json config =
      helper::build_config(connect->tunnel, 40000, "00112233445566778899aabbccddeeff");
  const std::string text = helper::render_config(config);
  require(nlohmann::json::parse(text) == config);
  return 0;
}
