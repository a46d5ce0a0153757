#pragma once
// The engine's local control interface: one HTTP/1.0 GET per connection, bearer secret, JSON body.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::helper {

inline constexpr std::size_t kControlAnswerLimit = std::size_t{8} * 1024 * 1024;

// The JSON body of a whole HTTP answer, or nothing unless its first line has " 200 ", an empty
// line ends the header, and the body is one JSON value.
std::optional<nlohmann::json> parse_control_answer(std::string_view answer);

// GET `path` from 127.0.0.1:`port`; nothing when there is no answer.
std::optional<nlohmann::json> control_get(std::uint16_t port, std::string_view secret,
                                          std::string_view path);

struct Totals {
  std::uint64_t rx_bytes;
  std::uint64_t tx_bytes;
};

// downloadTotal/uploadTotal of a /connections answer, when both are non-negative whole numbers.
std::optional<Totals> read_totals(const nlohmann::json& answer);

}  // namespace kestrun::helper
