#pragma once

#include <string_view>

namespace kestrun::helper {

// One line "kestrun-helper: <message>" on standard error, written with a single call so lines
// from different threads never interleave.
void log_line(std::string_view message);

}  // namespace kestrun::helper
