#pragma once
// Writing a file whole: a new file beside the old one, renamed over it.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::posix {

struct FileOwner {
  uid_t uid;
  gid_t gid;
};

// Makes a new file beside `path`, fills it through `fill` (given the new file's descriptor; 0 or an
// errno), gives it `owner` when given and exactly `mode` (neither the umask nor an older file's
// bits count), and renames it over `path`: a reader sees the old file or the new one, never half
// of one, and a descriptor opened on an older, looser file cannot reach the new one. Returns 0, or
// the errno of the step that failed with the new file removed.
int replace_file_with(const std::string& path, mode_t mode, const std::optional<FileOwner>& owner,
                      const std::function<int(int fd)>& fill);

// The same with `bytes` as the content.
int replace_file(const std::string& path, std::string_view bytes, mode_t mode,
                 const std::optional<FileOwner>& owner = std::nullopt);

}  // namespace kestrun::posix
