#pragma once

#include <string>

namespace kestrun::posix {

// The system's message for an errno value.
std::string errno_text(int error);

}  // namespace kestrun::posix
