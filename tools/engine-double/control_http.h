#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kestrun/deployment.h"

namespace kestrun::engine_double {

// The engine release whose command line and control interface the double imitates.
inline constexpr std::string_view kEngineVersion = deployment::kEngineVersion;

struct HttpRequest {
  std::string method;
  std::string path;                          // without the query
  std::string version;                       // "HTTP/1.0" or "HTTP/1.1"
  std::optional<std::string> authorization;  // the first Authorization header, trimmed
};

// Parses the head of a request (the bytes before the empty line); nullopt when it is malformed.
std::optional<HttpRequest> parse_request(std::string_view head);

struct Traffic {
  std::uint64_t download = 0;
  std::uint64_t upload = 0;
};

// The whole answer to one request, status line to body; the connection is closed after it.
// `traffic` is read only for an authorised GET of /connections.
std::string answer(const std::optional<HttpRequest>& request, std::string_view secret,
                   const std::function<Traffic()>& traffic);

}  // namespace kestrun::engine_double
