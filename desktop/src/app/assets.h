#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrun::desktop {

// One file of the page build as stored in the executable.
struct EmbeddedAsset {
  std::string_view path;    // "/index.html", "/assets/index-....js"
  std::string_view packed;  // Brotli stream
  std::size_t raw_size;     // what it decompresses to
};

// The page build linked into this executable (generated at build time).
std::span<const EmbeddedAsset> embedded_page();

struct ServedAsset {
  std::string body;
  std::string_view content_type;
};

// Maps a request path to a stored file ("/" is "/index.html"), decompressed; nullopt when the
// path names no file or the stored stream is damaged.
std::optional<ServedAsset> load_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The same for a page build in a folder on disk (test runs only): a path that would leave the
// folder, or names no regular file in it, is not served.
std::optional<ServedAsset> load_asset_from_dir(const std::filesystem::path& root,
                                               std::string_view path);

std::string_view content_type_for(std::string_view path);

}  // namespace kestrun::desktop
