#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrun::desktop {

// At most 2048 bytes, "https://" or "mailto:" exactly, no C0 or C1 control character; a
// "mailto:" names the deployment's support address and no header but a subject and a body.
bool url_allowed(std::string_view url);

// Hands the URL to the desktop's default handler; nullopt on success, else "url" or the
// opener's error text.
std::optional<std::string> open_url(const std::string& url);

}  // namespace kestrun::desktop
