/*
 * Builds the content-security policy sent with every page asset, and the check that keeps
 * navigation on the app's own scheme and host. content_security_policy() turns each deployment
 * service URL into its origin with origin_of and adds each distinct origin to connect-src after
 * 'self'.
 */
#include "app/csp.h"

#include <algorithm>
#include <vector>

#include "kestrun/deployment.h"

namespace kestrun::desktop {

std::string origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  const auto rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, end);
  // An empty authority, or one holding user information before '@', yields no origin;
  // content_security_policy then leaves that URL out of connect-src.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  return std::string(url.substr(0, sep + 3)) + std::string(authority);
}

std::string content_security_policy() {
  namespace d = kestrun::deployment;
  std::string connect = "'self'";
  std::vector<std::string> seen;
  for (std::string_view url : {d::kApiBase, d::kSite, d::kPublicIpUrl}) {
    auto origin = origin_of(url);
    // Empty origins and repeats are skipped, so two service URLs on one host add that origin only
    // once.
    if (origin.empty() || std::find(seen.begin(), seen.end(), origin) != seen.end()) continue;
    connect += " " + origin;
    seen.push_back(std::move(origin));
  }
  // base-uri and form-action do not fall back to default-src: without them an injected <base>
  // or <form> could send the page's relative loads or a form's fields elsewhere.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; base-uri 'none'; "
         "form-action 'none'; connect-src " +
         connect;
}

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace kestrun::desktop
