#pragma once

#include <string>
#include <string_view>

namespace kestrun::desktop {

inline constexpr std::string_view kAppScheme = "kestrun";
inline constexpr std::string_view kAppOrigin = "kestrun://app";
inline constexpr std::string_view kStartUri = "kestrun://app/index.html";

// "scheme://host[:port]" of an absolute URL, or empty when it has none.
std::string origin_of(std::string_view url);

// The page's content-security policy; the service origins come from the deployment profile.
std::string content_security_policy();

// True for addresses the main view may navigate to: the app's own scheme and host only.
bool is_app_uri(std::string_view uri);

}  // namespace kestrun::desktop
