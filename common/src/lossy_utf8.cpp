/*
 * Turns arbitrary bytes into valid UTF-8. ASCII bytes and well-formed multi-byte sequences are
 * copied as they are, and each malformed start is replaced by U+FFFD (EF BF BD). The lead byte
 * fixes the sequence length and the allowed range of the second byte.
 */
#include "kestrun/lossy_utf8.h"

namespace kestrun {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t extra = 0;
    // Narrowed for E0 and F0 to refuse overlong forms, for ED to refuse surrogates and for F4 to
    // stay at or below U+10FFFF.
    unsigned char lo = 0x80;  // allowed range of the second byte
    unsigned char hi = 0xbf;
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
    // Stops at the first byte that does not fit, without consuming it. Trace "\xe2\x82A": taken
    // reaches 2, 'A' breaks the loop, one U+FFFD replaces both bytes, and 'A' is then copied as
    // ASCII.
    while (extra > 0 && taken <= extra && i + taken < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i + taken]);
      const bool fits = taken == 1 ? (b >= lo && b <= hi) : (b & 0xc0) == 0x80;
      if (!fits) break;
      ++taken;
    }
    // Bytes C0, C1, F5 to FF and lone continuations leave extra at 0, so each becomes its own
    // U+FFFD.
    if (extra > 0 && taken == extra + 1) {
      out.append(bytes.substr(i, taken));
    } else {
      out += "\xef\xbf\xbd";
    }
    i += taken;
  }
  return out;
}

}  // namespace kestrun
