/*
 * Turns the raw head of one control request into an HttpRequest and builds the complete reply the
 * server writes back. parse_request splits the request line and headers and keeps only the method,
 * the path, the version and the first Authorization value. answer then checks, in this order, that
 * parsing succeeded, the bearer secret, the path and the method. render frames the chosen JSON
 * body under a status line that echoes the request's version.
 */
#include "control_http.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace kestrun::engine_double {
namespace {

// Strips only spaces and tabs at the two ends, so "Bearer  x" keeps its inner double space and
// still fails the exact match in answer.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Compares header names ASCII-case-insensitively; the cast to unsigned char keeps tolower defined
// for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Splits off the next line; a bare "\n" ends a line too.
std::string_view next_line(std::string_view& rest) {
  // When no newline remains, the whole rest is the last line and rest becomes empty, which ends
  // the header loop in parse_request.
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Among the statuses answer produces (200, 400, 401, 404, 405), only 405 reaches the default.
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    default:
      return "Method Not Allowed";
  }
}

// Content-Length counts the dumped body plus its trailing newline: {"message":"Unauthorized"} is
// 26 bytes, so the header says 27.
std::string render(std::string_view version, int status, const nlohmann::json& body) {
  const std::string text = body.dump() + "\n";
  std::string out;
  out.append(version).append(" ").append(std::to_string(status)).append(" ").append(reason(status));
  out.append("\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ");
  out.append(std::to_string(text.size())).append("\r\nConnection: close\r\n\r\n").append(text);
  return out;
}

}  // namespace

std::optional<HttpRequest> parse_request(std::string_view head) {
  std::string_view rest = head;
  const std::string_view line = next_line(rest);
  const std::size_t first = line.find(' ');
  const std::size_t second = line.rfind(' ');
  // The request line is split at its first and last space; with one space or none there is no
  // separate version, so the line is refused.
  if (first == std::string_view::npos || first == second) return std::nullopt;
  HttpRequest request;
  request.method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  request.version = line.substr(second + 1);
  // Because the split uses the outer spaces, "GET /a b HTTP/1.0" yields the target "/a b", which
  // the inner-space check refuses.
  if (request.method.empty() || target.empty() || target.front() != '/' ||
      target.find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  if (request.version != "HTTP/1.0" && request.version != "HTTP/1.1") return std::nullopt;
  // The query is cut off, so "/connections?interval=1" routes as "/connections".
  request.path = target.substr(0, target.find('?'));
  while (!rest.empty()) {
    const std::string_view header = next_line(rest);
    // Blank lines are skipped rather than ending the loop, because the caller has already cut the
    // head off before the empty line.
    if (header.empty()) continue;
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // Later Authorization headers are ignored once the first has been kept.
    if (same_name(header.substr(0, colon), "Authorization") && !request.authorization) {
      request.authorization = std::string(trim(header.substr(colon + 1)));
    }
  }
  return request;
}

std::string answer(const std::optional<HttpRequest>& request, std::string_view secret,
                   const std::function<Traffic()>& traffic) {
  using Json = nlohmann::json;
  // With no parsed request there is no version to echo, so HTTP/1.1 is used.
  if (!request) return render("HTTP/1.1", 400, Json{{"message", "Bad Request"}});
  const std::string& version = request->version;
  // The scheme word is case-sensitive and the secret must match exactly, as the engine demands.
  if (request->authorization != "Bearer " + std::string(secret)) {
    return render(version, 401, Json{{"message", "Unauthorized"}});
  }
  // Because the secret is checked before the path, an unknown path without a bearer gets 401, not
  // 404; because the path comes before the method, DELETE on an unknown path gets 404, not 405.
  if (request->path != "/version" && request->path != "/connections") {
    return render(version, 404, Json{{"message", "Resource not found"}});
  }
  if (request->method != "GET")
    return render(version, 405, Json{{"message", "Method Not Allowed"}});
  if (request->path == "/version") {
    return render(version, 200,
                  Json{{"premium", true}, {"version", "sing-box " + std::string(kEngineVersion)}});
  }
  // The traffic callback runs only here, after every check has passed.
  const Traffic totals = traffic();
  // The connection list is always empty and memory is a fixed 4 << 20 = 4194304.
  return render(version, 200,
                Json{{"connections", Json::array()},
                     {"downloadTotal", totals.download},
                     {"memory", 4u << 20},
                     {"uploadTotal", totals.upload}});
}

}  // namespace kestrun::engine_double
