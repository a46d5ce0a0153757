#include "app/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace kestrun::desktop {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> load_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : table) {
    if (asset.path != path) continue;
    ServedAsset out{std::string(asset.raw_size, '\0'), content_type_for(path)};
    std::size_t size = asset.raw_size;
    const auto rc = BrotliDecoderDecompress(asset.packed.size(),
                                            reinterpret_cast<const uint8_t*>(asset.packed.data()),
                                            &size, reinterpret_cast<uint8_t*>(out.body.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.raw_size) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace kestrun::desktop
