/*
 * Replaces a file by writing a unique temporary beside it. The temporary gets its owner and exact
 * mode, is filled and closed, and is then renamed over the path. On any failure the temporary is
 * unlinked and the old file is left untouched. Returns 0 or an errno.
 */
#include "kestrun/posix/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kestrun/framing.h"
#include "kestrun/posix/fd.h"

namespace kestrun::posix {

int replace_file_with(const std::string& path, mode_t mode, const std::optional<FileOwner>& owner,
                      const std::function<int(int fd)>& fill) {
  // The temporary is in the same directory, so the rename stays within one filesystem.
  std::string temp = path + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return errno;
  // The owner first: a change of owner may clear mode bits.
  const bool prepared =
      (!owner || ::fchown(fd.get(), owner->uid, owner->gid) == 0) && ::fchmod(fd.get(), mode) == 0;
  // fill returns 0 or an errno, like this function.
  int error = prepared ? fill(fd.get()) : errno;
  // release hands the descriptor to close so that Fd does not close it again. A failing close
  // stops the rename.
  if (error == 0 && (::close(fd.release()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0))
    error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

int replace_file(const std::string& path, std::string_view bytes, mode_t mode,
                 const std::optional<FileOwner>& owner) {
  // The view is captured and the lambda runs before this call returns, so the bytes are still
  // alive when it writes them.
  return replace_file_with(path, mode, owner,
                           [bytes](int fd) { return framing::write_all(fd, bytes); });
}

}  // namespace kestrun::posix
