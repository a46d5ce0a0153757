#pragma once
// JSON reading of the wire records: one value, only space, tab, "\r" and "\n" around it (no
// byte-order mark), a member given twice in one object refused.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

std::optional<nlohmann::json> parse_strict_json(std::string_view text,
                                                std::string* error = nullptr);

}  // namespace kestrun
