#pragma once

#include <optional>

namespace kestrun::desktop {

inline constexpr int kWindowWidth = 430;

// The main window's inner height from the primary monitor's height in logical pixels
// (nullopt: no primary monitor known).
int window_height(std::optional<int> monitor_logical_height);

}  // namespace kestrun::desktop
