/*
 * Fetches JSON from the engine's loopback control endpoint over HTTP/1.0 and reads traffic totals
 * out of it. control_get connects, sends a GET carrying the bearer secret, reads until end of
 * stream or kControlAnswerLimit, and hands the bytes to parse_control_answer. That function
 * accepts only a first line containing " 200 " and a body that parses as JSON; read_totals then
 * takes the two counters from such a value. Every failure gives an empty optional.
 */
#include "engine/control_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "engine/tcp.h"
#include "kestrun/framing.h"

namespace kestrun::helper {

std::optional<nlohmann::json> parse_control_answer(std::string_view answer) {
  const auto header_end = answer.find("\r\n\r\n");
  if (header_end == std::string_view::npos) return std::nullopt;
  std::string_view first = answer.substr(0, answer.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  // A substring test on the first line: "HTTP/1.0 200 OK" passes, while "HTTP/1.0 404 Not Found"
  // gives nullopt.
  if (first.find(" 200 ") == std::string_view::npos) return std::nullopt;
  const std::string_view body = answer.substr(header_end + 4);
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the JSON library would skip it
  if (body.find('\0') != std::string_view::npos) return std::nullopt;  // it would stop at a NUL
  // Parses without exceptions, so malformed JSON comes back as a discarded value instead of
  // throwing.
  auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> control_get(std::uint16_t port, std::string_view secret,
                                          std::string_view path) {
  using std::chrono::milliseconds;
  Fd fd = tcp_connect("127.0.0.1", port, milliseconds(1000), milliseconds(2000));
  if (!fd) return std::nullopt;
  std::string request = "GET ";
  request += path;
  // HTTP/1.0 without keep-alive lets the server close after answering, which is how the read loop
  // below finds the end.
  request += " HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ";
  request += secret;
  request += "\r\n\r\n";
  if (framing::write_all(fd.get(), request) != 0) return std::nullopt;
  std::string answer;
  char buffer[16384];
  // Reading stops once kControlAnswerLimit bytes are held, so a longer answer is parsed cut short.
  while (answer.size() < kControlAnswerLimit) {
    const std::size_t want = std::min(sizeof buffer, kControlAnswerLimit - answer.size());
    const ssize_t n = ::read(fd.get(), buffer, want);
    // A read interrupted by a signal is retried rather than treated as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_control_answer(answer);
}

std::optional<Totals> read_totals(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto down = answer.find("downloadTotal");
  const auto up = answer.find("uploadTotal");
  if (down == answer.end() || up == answer.end()) return std::nullopt;
  const auto whole = [](const nlohmann::json& v) {
    // Only non-negative integers count: -1 or 1.5 for either total makes read_totals return
    // nullopt.
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  };
  if (!whole(*down) || !whole(*up)) return std::nullopt;
  return Totals{down->get<std::uint64_t>(), up->get<std::uint64_t>()};
}

}  // namespace kestrun::helper
