#pragma once

#include <string>
#include <string_view>

namespace kestrun::desktop {

// Invalid UTF-8 replaced by U+FFFD, then Unicode white space cut from both ends.
std::string clean_node_name(std::string_view raw);

// The running system's node name, cleaned; never fails (empty at worst).
std::string device_name();

}  // namespace kestrun::desktop
