#include "net/open_url.h"

#include <gio/gio.h>

#include "kestrun/deployment.h"

namespace kestrun::desktop {

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A mail to support, with at most a subject and a body: any other header a page could name
// would add recipients or content the user did not write (attach= hands the mail program a file).
bool mailto_allowed(std::string_view url) {
  std::string_view rest = url.substr(std::string_view("mailto:").size());
  const auto query_at = rest.find('?');
  if (rest.substr(0, query_at) != deployment::kSupportEmail) return false;
  if (query_at == std::string_view::npos) return true;
  rest.remove_prefix(query_at + 1);
  while (true) {
    const auto end = rest.find('&');
    const std::string_view field = rest.substr(0, end);
    const auto equals = field.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = field.substr(0, equals);
    if (!equal_ignoring_ascii_case(name, "subject") && !equal_ignoring_ascii_case(name, "body"))
      return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

bool url_allowed(std::string_view url) {
  if (url.size() > 2048) return false;
  if (!url.starts_with("https://") && !url.starts_with("mailto:")) return false;
  if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return false;
  for (const char* p = url.data(); p < url.data() + url.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return !url.starts_with("mailto:") || mailto_allowed(url);
}

std::optional<std::string> open_url(const std::string& url) {
  if (!url_allowed(url)) return "url";
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no handler";
    g_clear_error(&error);
    return text;
  }
  return std::nullopt;
}

}  // namespace kestrun::desktop
