/*
 * Closes a held descriptor and marks it empty with -1, so a second reset does nothing.
 */
#include "kestrun/posix/fd.h"

#include <unistd.h>

namespace kestrun::posix {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kestrun::posix
