/*
 * Serves page files by request path, either from Brotli streams stored in the executable or from a
 * folder on disk. Both loaders map an empty path or "/" to "/index.html". Both take the content
 * type from the requested path through content_type_for. load_asset_from_dir normalises the path
 * and resolves symbolic links. It then checks that the file found lies inside the folder before
 * reading it whole.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <utility>

namespace kestrun::desktop {

std::string_view content_type_for(std::string_view path) {
  // Suffixes are matched case-sensitively, so ".HTML" falls through to application/octet-stream.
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
  // Linear scan with an exact match on the path; if two entries share a path, the first one is
  // served.
  for (const auto& asset : table) {
    if (asset.path != path) continue;
    // The body is sized to raw_size up front, and the decoder writes straight into it.
    ServedAsset out{std::string(asset.raw_size, '\0'), content_type_for(path)};
    std::size_t size = asset.raw_size;
    // size goes in as the room in the buffer and comes back as the number of bytes written.
    const auto rc = BrotliDecoderDecompress(asset.packed.size(),
                                            reinterpret_cast<const uint8_t*>(asset.packed.data()),
                                            &size, reinterpret_cast<uint8_t*>(out.body.data()));
    // A stream that fails to decode, or that decodes to a size other than raw_size, is not served.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.raw_size) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<ServedAsset> load_asset_from_dir(const std::filesystem::path& root,
                                               std::string_view path) {
  namespace fs = std::filesystem;
  if (path.empty() || path == "/") path = "/index.html";
  // A path without a leading slash is refused, for example "relative.html". So is a path with an
  // embedded NUL.
  if (path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  // Dropping the leading slash makes the path relative. Normalising folds "." and "..":
  // "/assets/../../secret.txt" becomes "../secret.txt".
  const fs::path relative = fs::path(path.substr(1)).lexically_normal();
  // A path that climbs above the folder keeps ".." as its first element after normalising, and is
  // refused here.
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // canonical fails for a missing file, and follows symbolic links, so the check below sees the
  // real target.
  const fs::path file = fs::canonical(base / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  // Symbolic links may not lead out of the folder either.
  const auto [end, _] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (end != base.end()) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return ServedAsset{std::string(std::istreambuf_iterator<char>(in), {}), content_type_for(path)};
}

}  // namespace kestrun::desktop
