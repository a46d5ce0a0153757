#pragma once
// JSON reading shared by the wire records and the engine's control answers: one value, white
// space around it allowed, a member given twice in one object refused.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

std::optional<nlohmann::json> parse_strict_json(std::string_view text,
                                                std::string* error = nullptr);

}  // namespace kestrun
