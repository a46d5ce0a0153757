#include "net/open_url.h"

#include <gio/gio.h>

namespace kestrun::desktop {

bool url_allowed(std::string_view url) {
  if (url.size() > 2048) return false;
  if (!url.starts_with("https://") && !url.starts_with("mailto:")) return false;
  if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return false;
  for (const char* p = url.data(); p < url.data() + url.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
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
