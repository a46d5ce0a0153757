/*
 * Reads the system node name with uname and cleans it. lossy_utf8 makes the bytes valid UTF-8.
 * Leading and trailing characters with the Unicode White_Space property are then cut, stepping by
 * whole characters. A failing uname yields an empty string.
 */
#include "net/device_name.h"

#include <glib.h>
#include <sys/utsname.h>

#include "kestrun/lossy_utf8.h"

namespace kestrun::desktop {

namespace {

// The Unicode White_Space property.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string clean_node_name(std::string_view raw) {
  const std::string text = lossy_utf8(raw);
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // Steps back a whole character, so a multi-byte space such as U+3000 is removed in one step.
    const char* prev = g_utf8_prev_char(end);
    if (!is_white_space(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string device_name() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return clean_node_name(u.nodename);
}

}  // namespace kestrun::desktop
