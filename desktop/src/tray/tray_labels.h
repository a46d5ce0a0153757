#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrun::desktop {

inline constexpr std::size_t kTrayLabelLimit = 60;

// The first `limit` Unicode scalar values of valid UTF-8 text; shorter texts unchanged.
std::string first_scalars(std::string_view text, std::size_t limit = kTrayLabelLimit);

}  // namespace kestrun::desktop
