#pragma once

#include <string_view>

namespace kestrun {

// Written by `kestrun-helper version` and carried in every status answer.
inline constexpr std::string_view kHelperVersion = "0.1.0";
inline constexpr unsigned kProtocolRevision = 1;

std::string_view helper_version();

}  // namespace kestrun
