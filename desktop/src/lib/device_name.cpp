/*
 * Produces the device name from uname's node name. The raw bytes are first made into valid UTF-8,
 * with each invalid sequence replaced by a single U+FFFD. Unicode white space is then trimmed from
 * both ends using glib's UTF-8 stepping. A failing uname gives an empty string.
 */
#include "lib/device_name.h"

#include <glib.h>
#include <sys/utsname.h>

namespace kestrun::desktop {

namespace {

// The Unicode White_Space property.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// One U+FFFD per invalid sequence (the longest prefix of a well-formed form, or one stray
// byte), so a cut-off character counts once rather than once per byte.
std::string decode_lossy(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* end = p + raw.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    std::size_t extra = 0;
    // The second-byte bounds narrow for E0, ED, F0 and F4, which rejects overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    // Lead bytes C0, C1, F5 to FF and lone continuation bytes leave extra at 0, so each is
    // replaced as one stray byte.
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    }
    std::size_t taken = 1;
    // Stops at a mismatch or at the end of input. For example, E2 82 at the end gives taken 2 out
    // of 3, which emits one U+FFFD and skips both bytes.
    while (extra > 0 && taken <= extra && p + taken < end) {
      const unsigned char b = p[taken];
      const bool fits = taken == 1 ? (b >= lo && b <= hi) : (b & 0xc0) == 0x80;
      if (!fits) break;
      ++taken;
    }
    if (extra > 0 && taken == extra + 1) {
      out.append(reinterpret_cast<const char*>(p), taken);
    } else {
      // The replacement character, U+FFFD, in UTF-8.
      out += "\xef\xbf\xbd";
    }
    p += taken;
  }
  return out;
}

}  // namespace

std::string clean_node_name(std::string_view raw) {
  const std::string text = decode_lossy(raw);
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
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
