#pragma once

#include <string>
#include <string_view>

namespace kestrun {

// Decodes bytes as UTF-8 with one U+FFFD per invalid sequence (the longest prefix of a
// well-formed form, or one stray byte), so a cut-off character counts once, not once per byte.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kestrun
